// Characterisation plans: the file's refusals with their line, the generated sequences, and a
// run on the simulated part with its documented errors, whose figures must come back within
// their uncertainty.
#define DOCTEST_CONFIG_IMPLEMENT_WITH_MAIN
#include "session/interfacechoice.h"
#include "session/session.h"
#include "sim/parterrors.h"
#include "sim/simcontrols.h"
#include "sim/simulation.h"
#include "tasks/plan.h"
#include "tasks/planpositioners.h"
#include "tasks/planresults.h"
#include "tasks/planrun.h"
#include "tasks/taskerror.h"
#include "tests/support/doubles.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>

using namespace qts;
using namespace qts::tasks;

namespace {

std::string Refusal(const std::string& text) {
    try {
        ParsePlanText(text, "p.json");
    } catch (const UsageError& e) {
        return e.what();
    }
    return "accepted";
}

struct SimBench {
    test::FakeClock clock;
    test::RecordingTiming timing;
    sim::Simulation simulation;
    std::unique_ptr<Session> session;

    explicit SimBench(const sim::PartErrors& errors)
        : simulation(clock, [&] {
              sim::SimOptions o;
              o.errors = errors;
              return o;
          }()) {
        timing.onDelay = [this](float ms) {
            clock.Advance(static_cast<double>(ms) / 1000.0);
            timing.waits.clear(); // a long run would otherwise keep every wait
        };
        SessionSetup setup = SessionSetup::On(simulation);
        setup.timing = &timing;
        setup.clock = &clock;
        session = MakeSession(setup);
        session->Connect(*ParseInterfaceChoice("usb"));
    }

    PlanCaptures Run(const Plan& plan, const PlanRunHooks& given = {}) {
        const auto positioner = SimulatedBoardPositioner(simulation.controls());
        PlanRunHooks hooks = given;
        hooks.sleep = [this, serve = given.sleep](double s) {
            if (serve) {
                serve(s);
            }
            clock.Advance(s);
        };
        ApplyPlanSetup(*session, plan);
        return RunPlan(*session, plan, *positioner, clock, hooks);
    }
};

// Within k standard uncertainties of the expected value, and never further than the slack.
void CheckFigure(const Figure& f, double expected, double slack, const char* what) {
    INFO(what << ": " << (f.value ? *f.value : NAN) << " +- " << f.uncertainty << ", expected "
              << expected);
    REQUIRE(f.value.has_value());
    CHECK(std::fabs(*f.value - expected) <= std::max(4.0 * f.uncertainty, slack));
    CHECK(f.uncertainty < slack);
}

const InclinationAxis& AxisNamed(const PlanResults& r, const std::string& name) {
    for (const InclinationAxis& a : r.inclination) {
        if (a.output == name) {
            return a;
        }
    }
    FAIL("no axis " << name);
    return r.inclination.front();
}

} // namespace

TEST_CASE("a plan file is refused with the line that is wrong") {
    struct Case {
        const char* name;
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"unknown key", "{\n  \"steps\": [\n    {\"x\": 10, \"speed\": 3}\n  ]\n}",
         "p.json line 3: unknown key \"speed\" in a step"},
        {"unknown top key", "{\n  \"name\": \"a\",\n  \"colour\": 1,\n  \"steps\": [{\"x\": 1}]\n}",
         "p.json line 3: unknown key \"colour\" in the plan"},
        {"beyond 90", "{\"steps\": [\n  {\"x\": 0},\n  {\"y\": -90.5}\n]}",
         "p.json line 3: \"y\" -90.5 is beyond the +-90 degrees"},
        {"negative settle", "{\"steps\": [\n\n  {\"x\": 0, \"settle_s\": -1}]}",
         "p.json line 3: \"settle_s\" is a time and cannot be negative"},
        {"negative default", "{\"defaults\": {\n \"capture_s\": -2},\n \"steps\": [{\"x\": 0}]}",
         "p.json line 2: \"capture_s\" is a time and cannot be negative"},
        {"negative time-out",
         "{\"command\": {\"run\": \"t\",\n \"timeout_s\": -5},\n \"steps\": [{\"x\": 0}]}",
         "p.json line 2: \"timeout_s\" is a time and cannot be negative"},
        {"no steps", "{\n  \"name\": \"empty\",\n  \"steps\": []\n}",
         "p.json line 3: the plan has no steps"},
        {"steps missing", "\n{\"name\": \"none\"}", "p.json line 2: the plan has no steps"},
        {"not JSON", "{\"steps\": [\n {\"x\": 1},\n {\"x\": }\n]}", "p.json line 3: not JSON"},
        {"twice", "{\"steps\": [\n {\"x\": 1,\n  \"x\": 2}]}",
         "p.json line 3: \"x\" is given twice"},
        {"a step with nothing", "{\"steps\": [\n {\"settle_s\": 1}]}",
         "p.json line 2: a step needs a position"},
        {"unknown register", "{\"setup\": {\n \"AVG_CONT\": 8},\n \"steps\": [{\"x\": 1}]}",
         "p.json line 2: unknown register"},
    };
    for (const Case& c : cases) {
        SUBCASE(c.name) {
            CHECK(Refusal(c.text).rfind(c.expected, 0) == 0);
            INFO(Refusal(c.text));
        }
    }
}

TEST_CASE("a plan file's values carry forward and its text reads back the same") {
    const Plan plan = ParsePlanText(R"({
  "name": "hand",
  "setup": {"AVG_CNT": 6},
  "defaults": {"settle_s": 1.5, "capture_s": 3},
  "command": {"run": "table --x {x}", "timeout_s": 20, "expect": "OK"},
  "steps": [
    {"x": 30, "temperature": 40},
    {"y": -10, "capture_s": 1, "role": "return", "label": "second"},
    {"temperature": 25}
  ]
})",
                                    "p.json");
    REQUIRE(plan.steps.size() == 3);
    CHECK(plan.steps[1].reference.tiltXDeg == 30.0);
    CHECK(plan.steps[1].reference.tiltYDeg == -10.0);
    CHECK(*plan.steps[1].reference.temperatureC == 40.0);
    CHECK(plan.steps[2].role == StepRole::Temperature);
    CHECK(plan.steps[1].settleS == 1.5);
    CHECK(plan.steps[1].captureS == 1.0);
    CHECK(plan.TotalSeconds() == doctest::Approx(1.5 * 3 + 3 + 1 + 3));
    const Plan again = ParsePlanText(PlanText(plan), "again");
    CHECK(PlanText(again) == PlanText(plan));
    CHECK(again.command->expect == "OK");
    CHECK(StepCommandLine(*again.command, again.steps[0], 0) == "table --x 30.0");
}

TEST_CASE("generated plans: a sweep up and back down, returns, the tumble, temperature steps") {
    PlanRecipe recipe;
    recipe.sweepAxes = "x";
    recipe.positions = 19;
    Plan sweep = GeneratePlan(recipe);
    REQUIRE(sweep.steps.size() == 38);
    CHECK(sweep.steps.front().reference.tiltXDeg == -90.0);
    CHECK(sweep.steps[18].reference.tiltXDeg == 90.0);
    CHECK(sweep.steps[19].reference.tiltXDeg == 90.0);
    CHECK(sweep.steps.back().reference.tiltXDeg == -90.0);
    CHECK(sweep.steps[9].reference.tiltXDeg == 0.0);
    CHECK(sweep.steps[9].reference.tiltYDeg == 0.0);

    recipe.returns = true;
    recipe.positions = 3;
    const Plan returns = GeneratePlan(recipe);
    REQUIRE(returns.steps.size() == 12);
    CHECK(returns.steps[1].role == StepRole::Return);
    CHECK(returns.steps[1].reference.tiltXDeg == 0.0);

    PlanRecipe tumble;
    tumble.tumble = true;
    tumble.temperaturesC = ParseTemperatureSteps("25:65:20");
    CHECK(tumble.temperaturesC == std::vector<double>{25, 45, 65, 45, 25});
    const Plan both = GeneratePlan(tumble);
    REQUIRE(both.steps.size() == 4 + 5 * 5);
    CHECK(both.steps[0].reference.tiltXDeg == 90.0);
    CHECK(both.steps[1].reference.tiltXDeg == -90.0);
    CHECK(*both.steps[4].reference.temperatureC == 25.0);
    CHECK(*both.steps[14].reference.temperatureC == 65.0);

    CHECK_THROWS_AS(GeneratePlan(PlanRecipe{}), UsageError);
    CHECK_THROWS_AS(ParseTemperatureSteps("25:65"), UsageError);
    CHECK_THROWS_AS(ParseTemperatureSteps("25,hot"), UsageError);
}

TEST_CASE("a plan on the simulator recovers the part's documented errors") {
    const sim::PartErrors typical = sim::TypicalPartErrors();
    SimBench bench(typical);
    PlanRecipe recipe;
    recipe.sweepAxes = "x,y";
    recipe.positions = 19;
    recipe.tumble = true;
    recipe.temperaturesC = ParseTemperatureSteps("25:65:20");
    recipe.settleS = 1.5;
    recipe.captureS = 2.0;
    const Plan plan = GeneratePlan(recipe);
    const PlanCaptures captures = bench.Run(plan);
    REQUIRE(captures.finished);
    const PlanResults r = ComputePlanResults(plan, captures);

    // The documented figures of a 19-position sweep up and down (src/sim/README.md): the line
    // through the means at each position, whose ends carry half the hysteresis.
    const InclinationAxis& x = AxisNamed(r, "XINCL_OUT");
    const InclinationAxis& y = AxisNamed(r, "YINCL_OUT");
    CheckFigure(x.scaleErrorPct, 0.3937, 0.01, "X scale error %");
    CheckFigure(y.scaleErrorPct, -0.2547, 0.01, "Y scale error %");
    CheckFigure(x.offsetDeg, 0.1722, 0.005, "X line offset");
    CheckFigure(y.offsetDeg, -0.1148, 0.005, "Y line offset");
    CheckFigure(x.nonLinearityDeg, 0.0521, 0.005, "X non-linearity");
    CheckFigure(y.nonLinearityDeg, 0.0359, 0.005, "Y non-linearity");
    // X's sensitivity to Y shows in the Y sweep and the other way round.
    CheckFigure(x.crossAxisPct, typical.yIncl.crossAxis * 100, 0.01, "Y's response to X");
    CheckFigure(y.crossAxisPct, typical.xIncl.crossAxis * 100, 0.01, "X's response to Y");
    CheckFigure(x.hysteresisDeg, typical.xIncl.hysteresis, 0.004, "X hysteresis");
    CheckFigure(y.hysteresisDeg, typical.yIncl.hysteresis, 0.004, "Y hysteresis");
    CheckFigure(x.atZeroDeg, typical.xIncl.offset, 0.005, "X offset at zero");
    CheckFigure(y.atZeroDeg, typical.yIncl.offset, 0.005, "Y offset at zero");

    REQUIRE(r.acceleration.size() == 2);
    CheckFigure(r.acceleration[0].offsetG, typical.xAccl.offset, 0.0005, "X accel offset");
    CheckFigure(r.acceleration[1].offsetG, typical.yAccl.offset, 0.0005, "Y accel offset");
    CheckFigure(r.acceleration[0].scaleErrorPct, typical.xAccl.scaleError * 100, 0.05,
                "X accel scale");
    CheckFigure(r.acceleration[1].scaleErrorPct, typical.yAccl.scaleError * 100, 0.05,
                "Y accel scale");

    // The offsets' tempco is the noise model's (0.32 and -0.24 counts of 0.025 degrees per C).
    REQUIRE(r.temperature.size() == 5);
    CHECK(r.temperature[1].direction == "rising");
    CHECK(r.temperature[3].direction == "falling");
    bool sawX = false;
    for (const TemperatureSlope& s : r.temperatureSlopes) {
        if (s.figure == "offset" && s.output == "XINCL_OUT") {
            sawX = true;
            CheckFigure(s.slope, 0.32 * 0.025, 0.001, "X offset tempco");
            CHECK(s.significant);
        }
        if (s.figure == "offset" && s.output == "YINCL_OUT") {
            CheckFigure(s.slope, -0.24 * 0.025, 0.001, "Y offset tempco");
        }
        if (s.figure == "scale error" && s.output == "XINCL_OUT") {
            CheckFigure(s.slope, typical.xIncl.scaleTempco * 100, 0.002, "X scale tempco");
        }
    }
    CHECK(sawX);

    // Settling: the averaging's ramp over 2^AVG_CNT samples, to the band, judged on a window.
    const double period = captures.samplePeriodS;
    const double averaging = std::ldexp(period, captures.averagingPower);
    int judged = 0;
    for (const SettlingRow& s : r.settling) {
        if (s.output != "XINCL_OUT" || std::fabs(s.stepSize) < 5.0) {
            continue;
        }
        ++judged;
        REQUIRE(s.settleS.has_value());
        const double expected = averaging * (1.0 - s.band / std::fabs(s.stepSize)) - period;
        INFO("step " << s.step << ": settled in " << *s.settleS << " s, expected " << expected);
        CHECK(std::fabs(*s.settleS - expected) <= kSettleWindowSamples * period);
    }
    CHECK(judged > 30);

    // Every step settled before its capture began: the run has nothing to warn of.
    CHECK(r.notes.empty());

    // The nulls take the offsets out.
    REQUIRE(r.nulls.size() == 4);
    CHECK(r.nulls[0].name == "XINCL_NULL");
    CHECK(r.nulls[0].count == 6); // 0.15 degrees in counts of 0.025
    CHECK(r.nulls[1].count == -4);
}

TEST_CASE("a step captured before its outputs settled is named, with what to change") {
    // The part's averaging (AVG_CNT 8, 256 samples) takes about 1.28 s to follow a step.
    struct Case {
        const char* row;
        double settleS;
        double captureS;
        const char* note; // empty: none
    };
    const Case cases[] = {
        {"capture ends before the output settles", 0.3, 0.5, "when the capture began (0.3 s"},
        {"settles during the capture", 0.6, 2.0, "when the capture began (0.6 s"},
        {"settles before the capture", 1.5, 1.0, ""},
    };
    for (const Case& c : cases) {
        SUBCASE(c.row) {
            SimBench bench(sim::TypicalPartErrors()); // with the averaging's response
            PlanRecipe recipe;
            recipe.tumble = true;
            recipe.settleS = c.settleS;
            recipe.captureS = c.captureS;
            const Plan plan = GeneratePlan(recipe);
            const PlanResults r = ComputePlanResults(plan, bench.Run(plan));
            if (std::string_view(c.note).empty()) {
                CHECK(r.notes.empty());
            } else {
                REQUIRE(r.notes.size() == plan.steps.size());
                for (const std::string& note : r.notes) {
                    INFO(note);
                    CHECK(note.find(c.note) != std::string::npos);
                    const bool namesAnOutput = note.find("XACCL_OUT") != std::string::npos ||
                                               note.find("YACCL_OUT") != std::string::npos;
                    CHECK(namesAnOutput);
                    CHECK(note.find("longer than the part's averaging (1.28 s)") !=
                          std::string::npos);
                }
            }
        }
    }
}

TEST_CASE("the nulls written, zero reads about zero") {
    SimBench bench(sim::TypicalPartErrors());
    PlanRecipe recipe;
    recipe.sweepAxes = "x";
    recipe.positions = 3;
    recipe.returns = true;
    recipe.settleS = 1.5;
    recipe.captureS = 1.0;
    const Plan plan = GeneratePlan(recipe);
    const PlanResults r = ComputePlanResults(plan, bench.Run(plan));
    const InclinationAxis& x = AxisNamed(r, "XINCL_OUT");
    CHECK(x.returns == 6);
    REQUIRE(x.repeatabilityDeg.value.has_value());
    const std::vector<NullSuggestion> written = WriteNulls(*bench.session, r.nulls);
    REQUIRE(written.size() == 2);
    Plan check;
    PlanStep zero;
    zero.tiltXDeg = 0.0;
    zero.tiltYDeg = 0.0;
    zero.role = StepRole::Check;
    check.steps.push_back(zero);
    ResolveReferences(check);
    const NullCheck after = NullCheckOf(r, written, bench.Run(check));
    REQUIRE(after.xAfterDeg.has_value());
    CHECK(std::fabs(after.xBeforeDeg->mean) > 0.1);
    // Within half a count of the null and the hysteresis the last move left.
    CHECK(std::fabs(after.xAfterDeg->mean) < 0.0125 + 0.02 + 0.005);
}

TEST_CASE("Stop mid-step keeps what the step captured; Skip keeps it and goes on") {
    SimBench bench(sim::NoPartErrors());
    PlanRecipe recipe;
    recipe.sweepAxes = "x";
    recipe.positions = 3;
    recipe.settleS = 1.0;
    recipe.captureS = 1.0;
    const Plan plan = GeneratePlan(recipe);
    SUBCASE("stop") {
        PlanRunHooks hooks;
        const double start = bench.clock.Seconds();
        hooks.control = [&] {
            return bench.clock.Seconds() - start > 5.5 ? RunControl::Stop : RunControl::Go;
        };
        const PlanCaptures c = bench.Run(plan, hooks);
        CHECK_FALSE(c.finished);
        REQUIRE(c.steps.size() == 3);
        CHECK(c.steps[2].end == StepEnd::Stopped);
        CHECK(c.steps[2].capture.size() > 50);
        CHECK(c.steps[1].end == StepEnd::Complete);
        const std::string json = PlanResultsJson(ComputePlanResults(plan, c), plan, c);
        CHECK(json.find("\"end\": \"stopped\"") != std::string::npos);
    }
    SUBCASE("pause") {
        // Paused half way through the first step for ten seconds: the step is captured again
        // from its move, whole.
        PlanRunHooks hooks;
        const double start = bench.clock.Seconds();
        hooks.control = [&] {
            const double t = bench.clock.Seconds() - start;
            return t > 1.0 && t < 11.0 ? RunControl::Pause : RunControl::Go;
        };
        std::vector<const char*> phases;
        hooks.progress = [&](const PlanProgress& p) { phases.push_back(p.phase); };
        const PlanCaptures c = bench.Run(plan, hooks);
        CHECK(c.finished);
        REQUIRE(c.steps.size() == 6);
        CHECK(c.steps[0].end == StepEnd::Complete);
        CHECK(c.steps[0].settling.size() + c.steps[0].capture.size() > 350); // 2 s at 5 ms
        CHECK(std::find(phases.begin(), phases.end(), std::string_view("paused")) != phases.end());
    }
    SUBCASE("skip") {
        PlanRunHooks hooks;
        const double start = bench.clock.Seconds();
        bool skipped = false;
        hooks.control = [&] {
            if (!skipped && bench.clock.Seconds() - start > 1.5) {
                skipped = true;
                return RunControl::Skip;
            }
            return RunControl::Go;
        };
        const PlanCaptures c = bench.Run(plan, hooks);
        CHECK(c.finished);
        REQUIRE(c.steps.size() == 6);
        CHECK(c.steps[0].end == StepEnd::Skipped);
        CHECK(c.steps[1].end == StepEnd::Complete);
    }
}

TEST_CASE("passes slower than the sample period still leave a wait between them") {
    // The caller serves its window in the waits; without one between passes, Stop, Skip and
    // Pause would wait for the run's end.
    SimBench bench(sim::NoPartErrors());
    bench.timing.onDelay = [&bench](float ms) {
        bench.clock.Advance(static_cast<double>(ms) / 100.0); // ten times as slow
        bench.timing.waits.clear();
    };
    PlanRecipe recipe;
    recipe.sweepAxes = "x";
    recipe.positions = 2;
    recipe.settleS = 0.1;
    recipe.captureS = 0.2;
    const Plan plan = GeneratePlan(recipe);
    PlanRunHooks hooks;
    int passes = 0;
    bool waitedBeforePass = true;
    bool everyPassWaited = true;
    hooks.record = [&](const PacedRecord&) {
        ++passes;
        everyPassWaited = everyPassWaited && waitedBeforePass;
        waitedBeforePass = false;
    };
    hooks.sleep = [&](double) { waitedBeforePass = true; };
    const PlanCaptures c = bench.Run(plan, hooks);
    CHECK(c.finished);
    REQUIRE(passes > 10);
    CHECK(c.steps[0].missedSamples > 0); // the passes were too slow for the period indeed
    CHECK(everyPassWaited);
}

TEST_CASE("a step command that fails, hangs or prints garbage stops the run naming the step") {
#ifdef _WIN32
    MESSAGE("step commands are not available in the Windows build");
#else
    struct Case {
        const char* name;
        const char* run;
        const char* expected;
    };
    const Case cases[] = {
        {"fails", "if [ {step} -ge 3 ]; then echo 'table jammed'; exit 4; fi",
         "step 3 of 6 (X +90.0 up): the command \"if [ 3 -ge 3 ]; then echo 'table jammed'; "
         "exit 4; fi\" failed with exit code 4: table jammed"},
        {"hangs", "if [ {step} -ge 3 ]; then sleep 30; fi",
         "step 3 of 6 (X +90.0 up): the command \"if [ 3 -ge 3 ]; then sleep 30; fi\" did not "
         "finish within 0.3 s"},
        {"garbage", "if [ {step} -ge 3 ]; then printf 'ok\\001\\377'; fi",
         "printed output that is not text"},
        {"says nothing expected", "echo BUSY",
         "step 1 of 6 (X -90.0 up): the command \"echo BUSY\" did not print \"OK\""},
    };
    for (const Case& c : cases) {
        SUBCASE(c.name) {
            SimBench bench(sim::NoPartErrors());
            PlanRecipe recipe;
            recipe.sweepAxes = "x";
            recipe.positions = 3;
            recipe.settleS = 0.2;
            recipe.captureS = 0.5;
            Plan plan = GeneratePlan(recipe);
            plan.command =
                StepCommand{c.run, 0.3, std::string(c.name).rfind("says", 0) == 0 ? "OK" : ""};
            ShellCommandRunner shell;
            CommandPositioner positioner(*plan.command, shell, [] { return false; });
            PlanRunHooks hooks;
            hooks.sleep = [&](double s) { bench.clock.Advance(s); };
            const PlanCaptures captures =
                RunPlan(*bench.session, plan, positioner, bench.clock, hooks);
            INFO(captures.failure);
            CHECK(captures.failure.find(c.expected) != std::string::npos);
            CHECK_FALSE(captures.finished);
            const std::size_t before = std::string(c.name).rfind("says", 0) == 0 ? 0 : 2;
            REQUIRE(captures.steps.size() == before + 1);
            CHECK(captures.steps.back().end == StepEnd::Failed);
            for (std::size_t i = 0; i < before; ++i) {
                CHECK(captures.steps[i].capture.size() > 50);
            }
        }
    }
#endif
}
