// A characterisation plan's two speed goals, run by hand: a 19-position sweep up and down on the
// simulator in real time (2 s captures) within 1.05 x the sum of its settle and capture times,
// and the results of a 10-minute run computed in 1 s or less. Prints the ratios.
#include "core/systemtiming.h"
#include "session/interfacechoice.h"
#include "session/session.h"
#include "sim/parterrors.h"
#include "sim/simcontrols.h"
#include "sim/simulation.h"
#include "tasks/plan.h"
#include "tasks/planpositioners.h"
#include "tasks/planresults.h"
#include "tasks/planrun.h"
#include "tests/support/doubles.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

using namespace qts;
using namespace qts::tasks;

namespace {

sim::SimOptions Typical() {
    sim::SimOptions o;
    o.errors = sim::TypicalPartErrors();
    return o;
}

} // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::string(argv[1]) == "--quick"; // 5 positions
    PlanRecipe recipe;
    recipe.sweepAxes = "x";
    recipe.positions = quick ? 5 : 19;
    recipe.settleS = 1.5;
    recipe.captureS = 2.0;
    const Plan sweep = GeneratePlan(recipe);

    // 1. The sweep in real time on the simulated part.
    SystemTiming timing;
    timing.CalibrateBriefly();
    sim::Simulation simulation(timing.clock(), Typical());
    SessionSetup setup = SessionSetup::On(simulation);
    setup.timing = &timing.timing();
    setup.clock = &timing.clock();
    std::unique_ptr<Session> session = MakeSession(setup);
    session->Connect(*ParseInterfaceChoice("usb"));
    const auto positioner = SimulatedBoardPositioner(simulation.controls());
    PlanRunHooks hooks;
    hooks.sleep = [](double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); };
    const double planned = sweep.TotalSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    const PlanCaptures captures = RunPlan(*session, sweep, *positioner, timing.clock(), hooks);
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::size_t samples = 0;
    std::int64_t missed = 0;
    for (const StepCapture& c : captures.steps) {
        samples += c.settling.size() + c.capture.size();
        missed += c.missedSamples;
    }
    std::printf("%zu-step sweep on the simulator: %.2f s for %.2f s of settle and capture, "
                "ratio %.4f (goal <= 1.05); %zu samples, %lld missed\n",
                sweep.steps.size(), took, planned, took / planned, samples,
                static_cast<long long>(missed));

    // 2. The results of a 10-minute run (a virtual clock makes it in a moment).
    test::FakeClock clock;
    test::RecordingTiming waits;
    waits.onDelay = [&](float ms) {
        clock.Advance(static_cast<double>(ms) / 1000.0);
        waits.waits.clear();
    };
    sim::Simulation virtualSim(clock, Typical());
    SessionSetup virtualSetup = SessionSetup::On(virtualSim);
    virtualSetup.timing = &waits;
    virtualSetup.clock = &clock;
    std::unique_ptr<Session> virtualSession = MakeSession(virtualSetup);
    virtualSession->Connect(*ParseInterfaceChoice("usb"));
    PlanRecipe tenMinutes;
    tenMinutes.sweepAxes = "x,y";
    tenMinutes.positions = 19;
    tenMinutes.returns = true;
    tenMinutes.tumble = true;
    tenMinutes.settleS = 1.5;
    tenMinutes.captureS = 2.0;
    const Plan long_ = GeneratePlan(tenMinutes); // 156 steps of 3.5 s: 546 s
    PlanRecipe temps;
    temps.temperaturesC = ParseTemperatureSteps("25:45:20");
    temps.settleS = 1.5;
    temps.captureS = 2.0;
    Plan run = long_;
    for (const PlanStep& s : GeneratePlan(temps).steps) {
        run.steps.push_back(s);
    }
    ResolveReferences(run);
    const auto virtualPositioner = SimulatedBoardPositioner(virtualSim.controls());
    PlanRunHooks virtualHooks;
    virtualHooks.sleep = [&](double s) { clock.Advance(s); };
    const PlanCaptures tenMinuteCaptures =
        RunPlan(*virtualSession, run, *virtualPositioner, clock, virtualHooks);
    std::size_t tenMinuteSamples = 0;
    for (const StepCapture& c : tenMinuteCaptures.steps) {
        tenMinuteSamples += c.settling.size() + c.capture.size();
    }
    const auto r0 = std::chrono::steady_clock::now();
    const PlanResults results = ComputePlanResults(run, tenMinuteCaptures);
    const std::string json = PlanResultsJson(results, run, tenMinuteCaptures);
    const double compute =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - r0).count();
    std::printf("results of a %.0f s run (%zu steps, %zu samples): %.4f s, ratio %.4f (goal <= "
                "1 s); %zu bytes of JSON\n",
                run.TotalSeconds(), run.steps.size(), tenMinuteSamples, compute, compute / 1.0,
                json.size());
    return took / planned <= 1.05 && compute <= 1.0 ? 0 : 1;
}
