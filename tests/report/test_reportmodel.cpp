// The report's content without Qt: the limits file and its units, the verdicts on the figures'
// bounds, the file name offered, what a log without a capture record says, and a
// characterisation run's figures judged from its results JSON.
#define DOCTEST_CONFIG_IMPLEMENT_WITH_MAIN
#include "report/model/figurecurves.h"
#include "report/model/limitsfile.h"
#include "report/model/planfigures.h"
#include "report/model/reportcontent.h"
#include "report/model/reportinfo.h"
#include "report/model/reportjson.h"
#include "report/model/units.h"
#include "tasks/setupfile.h"
#include "tasks/taskerror.h"
#include "tests/report/reportfixture.h"
#include "tests/support/tempfolder.h"

#include <doctest/doctest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

using namespace qts;

namespace {

// The output index of an output register, as OutputChannels() counts them.
constexpr int OutputIndex(RegisterIndex row) {
    // The supply is output 0, and the output rows must stay together in the register map for this
    // to hold. A row before SUPPLY_OUT would give a negative index.
    return row - SUPPLY_OUT;
}
constexpr int kXIncl = OutputIndex(XINCL_OUT);

// Builds a limits file with one entry whose limit is always 0.004. The arguments are pasted in
// unescaped, so a quote or backslash in one of them would break the JSON.
std::string Entry(const std::string& channel, const std::string& figure, const std::string& unit) {
    return R"({"product": "P", "limits": [{"channel": ")" + channel + R"(", "figure": ")" + figure +
           R"(", "max": 0.004, "unit": ")" + unit + R"("}]})";
}

// Returns the message of the DataError, or an empty string when the text was accepted, so a check
// for a non-empty result is a check for refusal. An exception of another type passes through and
// fails the test.
std::string Refusal(const std::string& text) {
    try {
        ParseLimits(text, "L.json");
    } catch (const tasks::DataError& e) {
        return e.what();
    }
    return {};
}

} // namespace

TEST_CASE("a limits file takes the figure's unit in either spelling and refuses any other") {
    // The units are UTF-8 bytes: \xc2\xb0 is the degree sign and \xe2\x88\x9a the root sign. The
    // literals with a degree sign before C are split there because a hex escape takes in every hex
    // digit that follows, and C is one. The last row leaves the unit empty, which is accepted too.
    struct Accepted {
        const char* figure;
        const char* unit;
    };
    // The datalog's spellings (dgr, G, dgrC) are the same units as the analysis's.
    const Accepted accepted[] = {
        {"noise_density", "dgr/\xe2\x88\x9aHz"},
        {"noise_density", "\xc2\xb0/\xe2\x88\x9aHz"},
        {"noise_density", "dgr/sqrt(Hz)"},
        {"bias_instability", "dgr"},
        {"white_noise_1s", "\xc2\xb0"},
        {"tempco", "dgr/dgrC"},
        {"tempco", "\xc2\xb0/\xc2\xb0"
                   "C"},
        {"noise_density", ""},
    };
    for (const Accepted& a : accepted) {
        CAPTURE(a.figure);
        CAPTURE(a.unit);
        const LimitSet set = ParseLimits(Entry("XINCL_OUT", a.figure, a.unit), "L.json");
        // Must be a REQUIRE: the checks below index the first limit.
        REQUIRE(set.limits.size() == 1);
        CHECK(set.product == "P");
        CHECK(set.limits[0].channel == kXIncl);
        CHECK(set.limits[0].most == 0.004);
    }
    // The unit belongs to the figure and the channel together: white noise is in degrees for an
    // inclination but in g for an acceleration.
    CHECK(ParseLimits(Entry("XACCL_OUT", "white_noise_1s", "G"), "L.json").limits[0].channel ==
          OutputIndex(XACCL_OUT));

    SUBCASE("a unit that is not the figure's is refused, naming both") {
        const std::string why = Refusal(Entry("XINCL_OUT", "noise_density", "g/\xe2\x88\x9aHz"));
        CHECK(why.find("L.json") != std::string::npos);
        CHECK(why.find("\"g/\xe2\x88\x9aHz\"") != std::string::npos);
        CHECK(why.find("\"\xc2\xb0/\xe2\x88\x9aHz\"") != std::string::npos);
        // Degrees are the right unit for an inclination's bias instability but not for an
        // acceleration's. In the next check the tempco lacks its "per degree C".
        CHECK(!Refusal(Entry("XACCL_OUT", "bias_instability", "dgr")).empty());
        CHECK(!Refusal(Entry("XINCL_OUT", "tempco", "dgr")).empty());
    }
    SUBCASE("what is no limit is refused with the entry named") {
        CHECK(Refusal(Entry("ZINCL_OUT", "noise_density", "")).find("ZINCL_OUT") !=
              std::string::npos);
        CHECK(Refusal(Entry("XINCL_OUT", "noise", "")).find("\"noise\"") != std::string::npos);
        CHECK(Refusal(R"({"limits": [{"channel": "XINCL_OUT", "figure": "tempco", "max": "low"}]})")
                  .find("max") != std::string::npos);
        // The wrong top-level kind, a missing list of limits and text that is no JSON must all
        // arrive as DataError; the JSON library's own exception would escape Refusal.
        CHECK(!Refusal("[1, 2]").empty());
        CHECK(!Refusal("{\"product\": \"P\"}").empty());
        CHECK(!Refusal("not json").empty());
    }
    SUBCASE("a file saved reads back as it was, in the analysis's units") {
        const LimitSet set{"QTS48517-A",
                           {{kXIncl, LimitFigure::NoiseDensity, 0.004},
                            {OutputIndex(YACCL_OUT), LimitFigure::TempcoMagnitude, 1e-4}}};
        const std::string text = LimitsText(set);
        // The unit is not part of the LimitSet; it is written out from the figure and the channel,
        // here tempco on an acceleration.
        CHECK(text.find("\"unit\": \"g/\xc2\xb0"
                        "C\"") != std::string::npos);
        // Compares the whole set, so the limits 0.004 and 1e-4 must come through the text without
        // losing a digit.
        CHECK(ParseLimits(text, "saved") == set);
    }
}

TEST_CASE("units are written one way") {
    CHECK(CanonicalUnit("dgr") == "\xc2\xb0");
    CHECK(CanonicalUnit("G") == "g");
    // Spaces around a unit are dropped before it is looked up.
    CHECK(CanonicalUnit(" dgrC ") == "\xc2\xb0"
                                     "C");
    CHECK(CanonicalUnit("dgr/rtHz") == "\xc2\xb0/\xe2\x88\x9aHz");
    // A unit that is not known comes back unchanged, so the refusal can quote what the file said.
    CHECK(CanonicalUnit("m/s") == "m/s");
}

TEST_CASE("a limit is judged on the figure's upper bound and not at all when flagged or absent") {
    analysis::ChannelReport r;
    r.whiteNoise1s = 1.0e-3;
    r.whiteNoise1sLo = 0.9e-3;
    r.whiteNoise1sHi = 1.2e-3;
    // The density is given without an upper bound, so the value itself is what gets judged.
    r.noise.density = 2.0e-3;
    r.noise.spectrum.segments = 4;
    r.biasInstability.found = false;
    // Holds r by reference, so a subcase that changes r after this line is judged on the changed
    // report. Null stands for a channel that was not analysed.
    const auto lookup = [&r](int channel) -> const analysis::ChannelReport* {
        return channel == kXIncl ? &r : nullptr;
    };
    struct Case {
        const char* name;
        Limit limit;
        bool decided;
        bool pass;
    };
    // The white noise reads 1.0e-3 with an upper bound of 1.2e-3. A limit of 1.2e-3 passes, since
    // a bound equal to the limit is still within it; a limit of 1.1e-3 fails although the value
    // alone would pass. An undecided row must also have pass false.
    const Case cases[] = {
        {"the bound under the limit", {kXIncl, LimitFigure::WhiteNoise1s, 1.2e-3}, true, true},
        {"the value under, its bound over",
         {kXIncl, LimitFigure::WhiteNoise1s, 1.1e-3},
         true,
         false},
        {"no bound: the value", {kXIncl, LimitFigure::NoiseDensity, 2.0e-3}, true, true},
        {"a floor not reached", {kXIncl, LimitFigure::BiasInstability, 1.0}, false, false},
        {"no tempco fit", {kXIncl, LimitFigure::TempcoMagnitude, 1.0}, false, false},
        {"a channel not analysed",
         {OutputIndex(YINCL_OUT), LimitFigure::NoiseDensity, 1.0},
         false,
         false},
    };
    for (const Case& c : cases) {
        SUBCASE(c.name) {
            const LimitVerdict v = Verdicts({c.limit}, lookup)[0];
            CHECK(v.decided == c.decided);
            CHECK(v.pass == c.pass);
            // A reason is given exactly when there is no verdict.
            CHECK(v.why.empty() == c.decided);
        }
    }
    SUBCASE("a figure of decimated readings gets no verdict, however it compares") {
        // One limit would pass (2.0e-3 against 1.0) and the other would fail (1.2e-3 against
        // 1e-9), so neither outcome can slip through once the readings are decimated.
        r.decimation = 20.0;
        const auto verdicts = Verdicts(
            {{kXIncl, LimitFigure::NoiseDensity, 1.0}, {kXIncl, LimitFigure::WhiteNoise1s, 1e-9}},
            lookup);
        for (const LimitVerdict& v : verdicts) {
            CHECK(!v.decided);
            CHECK(v.why == "of decimated readings");
            CHECK(VerdictText(v) == "no verdict");
        }
        CHECK(Overall(verdicts) == OverallVerdict::NoVerdict);
    }
    SUBCASE("the overall verdict") {
        // In LimitVerdict pass comes before decided, the other way round from Case above. Swapping
        // the two flags would turn the failed verdict into an undecided one that claims to pass.
        const LimitVerdict pass{{}, 1.0, 1.0, true, true, {}};
        const LimitVerdict fail{{}, 1.0, 1.0, false, true, {}};
        const LimitVerdict none{{}, NAN, NAN, false, false, "figure absent"};
        // A single failure decides the whole, even beside an undecided limit. Without a failure
        // one undecided limit is enough for no verdict, and so is an empty list: nothing judged is
        // not a pass.
        CHECK(Overall({}) == OverallVerdict::NoVerdict);
        CHECK(Overall({pass, pass}) == OverallVerdict::Pass);
        CHECK(Overall({pass, none}) == OverallVerdict::NoVerdict);
        CHECK(Overall({none, fail, pass}) == OverallVerdict::Fail);
    }
}

TEST_CASE("the file name a report is offered under") {
    const double t = 1799000000.5; // 2027-01-03T18:13:20.5Z
    // The space in the serial becomes an underscore and the half second is cut off, not rounded.
    CHECK(ProposedReportName("QTS48517-A", "SN 42", t) == "QTS48517-A_SN_42_20270103T181320Z.pdf");
    CHECK(ProposedReportName("", "", t) == "Report_20270103T181320Z.pdf");
    // Path characters in the product name must not survive, or the proposed name would point into
    // another folder.
    CHECK(ProposedReportName("../../etc", "", t) == "etc_20270103T181320Z.pdf");
}

TEST_CASE("a tempco's line is drawn only where its slope is significant") {
    struct Case {
        const char* name;
        double temperatureSpan; // of the readings, in degrees
        bool lineDrawn;
    };
    // The temperature's count is 0.47 degrees: a span of under five counts carries no slope.
    for (const Case& k : {Case{"a constant-temperature capture", 0.94, false},
                          Case{"a temperature ramp", 20.0, true}}) {
        CAPTURE(k.name);
        std::vector<double> temps;
        std::vector<double> offsets;
        // The 200 temperatures run evenly from 25 to 25 plus the span, both ends included. The
        // offsets rise by 0.002 per degree with a scatter that cycles through five steps between
        // -0.001 and 0.001, so each run gets the same data without a random generator.
        for (int i = 0; i < 200; ++i) {
            temps.push_back(25.0 + k.temperatureSpan * i / 199.0);
            offsets.push_back(0.002 * temps.back() + 0.0005 * ((i * 7919) % 5 - 2));
        }
        const std::span<const double> t(temps);
        analysis::ChannelReport r;
        r.tempco = analysis::FitLine(t, std::span<const double>(offsets));
        // Spans in counts of 0.47: 0.94 is two counts and falls short of five, while 20 is more
        // than forty.
        r.tempcoVerdict = analysis::JudgeTempco(*r.tempco, t, 0.47);
        // The fit itself is valid in both cases, so a missing line below comes from the
        // significance verdict and not from a failed fit.
        REQUIRE(r.tempco->valid);
        CHECK(r.tempcoVerdict.significant == k.lineDrawn);
        const Curve line = TempcoLine(r, TempcoPoints({temps, offsets}));
        CHECK(line.empty() == !k.lineDrawn);
    }
}

TEST_CASE("a page's header names the part once, and plainly what is not given") {
    CHECK(ReportIdentityLine("QTS48517-A", "SN-0042") == "DUT QTS48517-A \xc2\xb7 S/N SN-0042");
    // A missing serial also drops the "S/N" label, so the line never shows a label with nothing
    // behind it.
    CHECK(ReportIdentityLine("", "") == "DUT not given \xc2\xb7 serial not given");
    CHECK(ReportIdentityLine("QTS48517-A", "") == "DUT QTS48517-A \xc2\xb7 serial not given");
    CHECK(ReportIdentityLine("", "SN-0042") == "DUT not given \xc2\xb7 S/N SN-0042");
}

TEST_CASE("a log's report states what the log records and nothing it does not") {
    tasks::AnalysisRequest request;
    SUBCASE("without a capture record") {
        // No capture record: the log holds its times and values but not the interface, the card or
        // the registers.
        const tasks::LogSeries series = testing::NoisyLog(false, 4000);
        const ReportContent c =
            ContentOfLog(series, tasks::AnalyzeSeries(series, "run.csv", request), {}, "now");
        CHECK(c.interfaceName.empty());
        CHECK(!c.simulated);
        CHECK(c.setupLine.empty());
        CHECK(c.registers.empty());
        CHECK(c.startUtc == "2027-01-03T10:00:00Z");
        // Guards the dereference in the next check.
        REQUIRE(c.durationS.has_value());
        // The duration runs from the first record to the last, so 4000 records 0.005 s apart span
        // 3999 steps: 19.995 s and not 20.
        CHECK(*c.durationS == doctest::Approx(19.995));
        CHECK(*c.rates.captureHz == doctest::Approx(200.0));
        const nlohmann::ordered_json j = ReportObject(c);
        // What is unknown is written as null, so a reader of the JSON can tell it from an empty
        // text.
        CHECK(j["capture"]["interface"].is_null());
        CHECK(j["capture"]["setup"].is_null());
        // No limits were set, and that gives no verdict rather than a pass.
        CHECK(j["verdict"] == "NO VERDICT");
    }
    SUBCASE("with a setup file beside the log") {
        const std::filesystem::path dir =
            std::filesystem::temp_directory_path() / "test_reportmodel_setup";
        std::filesystem::create_directories(dir);
        tasks::Setup setup;
        setup.entries = {{SMPL_PRD, 20}, {AVG_CNT, 4}};
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before the report reads it.
        std::ofstream(dir / "run.setup.json") << tasks::SetupText(setup);
        tasks::LogSeries series = testing::NoisyLog(false, 4000);
        // An empty capture record that only names the setup file, so any registers in the report
        // must have come from that file.
        series.capture = tasks::CaptureInfo{};
        series.capture->setupFile = "run.setup.json";
        // The log's path is passed so that the bare setup file name can be looked up in the same
        // folder. run.csv itself is never written; only its folder matters.
        const ReportContent c = ContentOfLog(series, tasks::AnalyzeSeries(series, "run", request),
                                             {}, "now", (dir / "run.csv").string());
        CHECK(c.setupLine.find("Sample period 5.005 ms (SMPL_PRD 0x0014)") != std::string::npos);
        CHECK(c.setupNote.find("run.setup.json") != std::string::npos);
        // A setup file that is gone must not stop the report: it is made without registers, and a
        // note says why.
        series.capture->setupFile = "missing.json";
        const ReportContent missing =
            ContentOfLog(series, tasks::AnalyzeSeries(series, "run", request), {}, "now",
                         (dir / "run.csv").string());
        CHECK(missing.registers.empty());
        CHECK(missing.setupNote.find("could not be read") != std::string::npos);
        std::filesystem::remove_all(dir);
    }
    SUBCASE("with one") {
        const tasks::LogSeries series = testing::NoisyLog(true, 4000);
        // The braces hold, in order, the product, the serial, the operator and the notes. The
        // content is not const because the limits are added afterwards.
        ReportContent c = ContentOfLog(series, tasks::AnalyzeSeries(series, "run.csv", request),
                                       {"QTS48517-A", "SN-0042", "A. Tester", "notes"}, "now");
        // Set after the content was built, yet the JSON below says PASS: the verdicts are worked
        // out when the object is written, not kept in the content.
        c.limits = {{kXIncl, LimitFigure::NoiseDensity, 1.0}};
        CHECK(c.simulated);
        // Every register is listed, also those whose word is zero in the fixture.
        CHECK(c.registers.size() == static_cast<std::size_t>(kRegisterCount));
        CHECK(c.setupLine.find("SMPL_PRD 0x0014") != std::string::npos);
        CHECK(c.setupLine.find("XINCL_NULL 0x0010") != std::string::npos);
        const nlohmann::ordered_json j = ReportObject(c);
        CHECK(j["dut"] == "QTS48517-A");
        CHECK(j["serial"] == "SN-0042");
        CHECK(j["operator"] == "A. Tester");
        CHECK(j["software_version"] == c.version);
        CHECK(j["verdict"] == "PASS");
        CHECK(j["limits"][0]["unit"] == "\xc2\xb0/\xe2\x88\x9aHz");
        // Compared without a tolerance: the JSON must carry the figure as the analysis holds it,
        // not rounded for display.
        CHECK(j["limits"][0]["value"] == c.result.channels[0].report.noise.density);
        // The analysis member is what analyze --json prints.
        CHECK(j["analysis"] == tasks::AnalysisObject(c.result));
    }
}

namespace {

// A run's results as the tool writes them, cut to what the limits read: X swept (with its
// figures), Y absent, XACCL from the tumble, one step of XINCL not settled.
const char* kRunResults = R"({"plan": "sweep", "sample_period_s": 0.005, "avg_cnt": 4,
 "steps_planned": 6, "steps_run": 6, "finished": true, "failure": null,
 "inclination": [{"output": "XINCL_OUT", "cross_axis_of": "YINCL_OUT",
   "offset_deg": {"value": 0.15, "uncertainty": 0.001},
   "scale_error_pct": {"value": -0.40, "uncertainty": 0.01},
   "nonlinearity_deg": {"value": 0.06, "uncertainty": 0.002},
   "cross_axis_pct": {"value": 0.30, "uncertainty": 0.02},
   "hysteresis_deg": {"value": 0.04, "uncertainty": 0.003},
   "repeatability_deg": {"value": null, "why": "no returns to zero"},
   "returns": 0, "positions": []}],
 "acceleration": [{"output": "XACCL_OUT", "offset_g": {"value": 0.004, "uncertainty": 0.0001},
   "scale_error_pct": {"value": 0.5, "uncertainty": 0.02}}],
 "settling": [{"step": 2, "output": "XINCL_OUT", "settle_s": 1.2},
              {"step": 3, "output": "XINCL_OUT", "settle_s": null},
              {"step": 2, "output": "YINCL_OUT", "settle_s": 0.9},
              {"step": 3, "output": "YINCL_OUT", "settle_s": 1.1}],
 "temperature": [], "temperature_slopes": [], "nulls": [], "notes": []})";

} // namespace

// The rows are worked from the results above. X's scale error is -0.40 with uncertainty 0.01, so
// its bound is 0.41: within 0.411 but over 0.405. Cross-axis comes to 0.32, over 0.25; hysteresis
// to 0.043, within 0.044. For settling the longest time counts, 1.1 s on Y, and X gets no verdict
// because step 3 has no time, although step 2 settled in 1.2 s.
TEST_CASE("a run's figure is judged on its magnitude plus its uncertainty; absent: no verdict") {
    ReportContent content = ContentOfPlan(nlohmann::ordered_json::parse(kRunResults), {}, "now");
    const int xAccl = OutputIndex(XACCL_OUT);
    const int yIncl = OutputIndex(YINCL_OUT);
    struct Case {
        const char* name;
        Limit limit;
        bool decided;
        bool pass;
        const char* why;
    };
    const Case cases[] = {
        {"a negative scale error by its magnitude, bound under",
         {kXIncl, LimitFigure::ScaleError, 0.411},
         true,
         true,
         ""},
        {"the value under the limit, value + uncertainty over",
         {kXIncl, LimitFigure::ScaleError, 0.405},
         true,
         false,
         ""},
        {"cross-axis over", {kXIncl, LimitFigure::CrossAxis, 0.25}, true, false, ""},
        {"non-linearity under", {kXIncl, LimitFigure::NonLinearity, 0.1}, true, true, ""},
        {"hysteresis with its bound under",
         {kXIncl, LimitFigure::Hysteresis, 0.044},
         true,
         true,
         ""},
        {"an acceleration's offset", {xAccl, LimitFigure::Offset, 0.005}, true, true, ""},
        {"a figure the run gives without a value",
         {kXIncl, LimitFigure::Repeatability, 1.0},
         false,
         false,
         "figure absent: no returns to zero"},
        {"an axis not swept",
         {yIncl, LimitFigure::NonLinearity, 1.0},
         false,
         false,
         "not measured for YINCL_OUT in the run"},
        {"a figure an acceleration axis has not",
         {xAccl, LimitFigure::Hysteresis, 1.0},
         false,
         false,
         "not measured for XACCL_OUT in the run"},
        {"a step that did not settle",
         {kXIncl, LimitFigure::SettlingTime, 10.0},
         false,
         false,
         "step 3 did not settle"},
        {"the longest settling", {yIncl, LimitFigure::SettlingTime, 1.0}, true, false, ""},
        {"an analysis figure in a run's report",
         {kXIncl, LimitFigure::NoiseDensity, 1.0},
         false,
         false,
         "channel not analysed"},
    };
    for (const Case& c : cases) {
        SUBCASE(c.name) {
            // Replaces the limits, so the one verdict read below belongs to this row.
            content.limits = {c.limit};
            const LimitVerdict v = ContentVerdicts(content)[0];
            CHECK(v.decided == c.decided);
            CHECK(v.pass == c.pass);
            // The full text is compared, since the reason has to name the missing axis or step.
            CHECK(v.why == c.why);
        }
    }
    SUBCASE("a log's report gives a run's figure no verdict") {
        // The lookup knows no channel at all, yet the reason is the missing run and not "channel
        // not analysed": whether there is a run is settled before any channel is looked up.
        const auto verdicts =
            Verdicts({{kXIncl, LimitFigure::ScaleError, 1.0}},
                     [](int) -> const analysis::ChannelReport* { return nullptr; });
        CHECK(!verdicts[0].decided);
        CHECK(verdicts[0].why == "no characterisation run");
    }
    SUBCASE("the twin carries the results and each verdict") {
        content.limits = {{kXIncl, LimitFigure::ScaleError, 0.5},
                          {kXIncl, LimitFigure::Repeatability, 1.0}};
        const nlohmann::ordered_json twin = ReportObject(content);
        // The results are passed on unchanged, including members that no limit reads.
        CHECK(twin["plan"] == nlohmann::ordered_json::parse(kRunResults));
        CHECK(twin["limits"][0]["figure"] == "scale_error");
        CHECK(twin["limits"][0]["unit"] == "%");
        // The bound is the sum 0.40 + 0.01 in floating point, hence the tolerance.
        CHECK(twin["limits"][0]["upper_bound"].get<double>() == doctest::Approx(0.41));
        CHECK(twin["limits"][0]["verdict"] == "PASS");
        // A single limit says "no verdict" in small letters, the report as a whole in capitals.
        // The undecided repeatability keeps the whole from passing although the scale error
        // passed.
        CHECK(twin["limits"][1]["verdict"] == "no verdict");
        CHECK(twin["verdict"] == "NO VERDICT");
    }
}

TEST_CASE("a results file with members of the wrong kind reads them as absent") {
    // Members have a text for a number, an object for a list or a number for an entry. The JSON
    // library throws when a value is read as the wrong kind, so the code behind the calls below
    // has to check the kind first; an exception from one of them would fail this test.
    const auto results = nlohmann::ordered_json::parse(R"({"steps_planned": "six",
 "inclination": [{"output": "XINCL_OUT", "scale_error_pct": {"value": "big"},
   "positions": {"step": 1}, "returns": [1]}, 7],
 "acceleration": "none", "settling": [{"output": "XINCL_OUT", "step": "a", "settle_s": null}],
 "temperature_slopes": [{"significant": "yes", "per_c": 3}], "null_check": 5, "notes": 1})");
    const std::vector<PlanTable> tables = PlanTables(results, NumberLocale{});
    REQUIRE(!tables.empty());
    CHECK(tables[0].rows[2][1] == "none");
    const PlanFigureReading scale = PlanFigureOf(results, kXIncl, LimitFigure::ScaleError);
    CHECK(std::isnan(scale.value));
    // No colon and reason follow here, unlike "figure absent: no returns to zero", because the
    // entry gives no "why" of its own.
    CHECK(scale.why == "figure absent");
    // A step that is no number is shown as a question mark, but the null settling time still
    // counts as not settled.
    CHECK(PlanFigureOf(results, kXIncl, LimitFigure::SettlingTime).why == "step ? did not settle");
    // steps_planned is a text and steps_run is missing, so both read as none; a missing "finished"
    // counts as not finished.
    CHECK(PlanSummaryRows(results, NumberLocale{})[1][1] == "none of none, not finished");
}

TEST_CASE("a run's plot shows each axis' error up and down, sorted, with its uncertainty") {
    const auto results = nlohmann::ordered_json::parse(R"({"inclination": [
  {"output": "XINCL_OUT", "positions": [
    {"step": 1, "direction": "up", "reference_deg": 30, "error_deg": 0.10,
     "reading": {"mean": 30.1, "sigma": 0.04, "samples": 400}},
    {"step": 2, "direction": "up", "reference_deg": -30, "error_deg": -0.12,
     "reading": {"mean": -30.12, "sigma": 0.04, "samples": 400}},
    {"step": 3, "direction": "down", "reference_deg": 0, "error_deg": 0.05,
     "reading": {"mean": 0.05, "sigma": 0.04, "samples": 0}},
    {"step": 4, "direction": "down", "reference_deg": "far", "error_deg": 0.05,
     "reading": {"mean": 0.05, "sigma": 0.04, "samples": 4}}]},
  {"output": "YINCL_OUT", "positions": []}]})");
    const std::vector<PlanPlot> plots = PlanPlots(results);
    REQUIRE(plots.size() == 1); // an axis without positions has no plot
    CHECK(plots[0].output == "XINCL_OUT");
    // One series for each direction, up first. The positions are told apart by their "direction"
    // member.
    REQUIRE(plots[0].series.size() == 2);
    const Curve& up = plots[0].series[0].curve;
    CHECK(plots[0].series[0].name == "up");
    // The file gives 30 before -30. The points are sorted by reference, and the errors have to
    // move with them, as the next check shows.
    CHECK(up.x == std::vector<double>{-30.0, 30.0});
    CHECK(up.y == std::vector<double>{-0.12, 0.10});
    CHECK(up.hi[1] - up.y[1] == doctest::Approx(0.002)); // 0.04 / sqrt(400)
    const Curve& down = plots[0].series[1].curve;
    // The other point has zero samples and is kept; only its bar is left out, since dividing by
    // the root of zero samples gives no usable width.
    CHECK(down.x.size() == 1);       // a reference that is no number is left out
    CHECK(down.hi[0] == down.lo[0]); // no samples: no bar
}

TEST_CASE("a limits file names a run's figures by their results keys, in their units") {
    // The limits file leaves out the unit suffix that the results use: scale_error here,
    // scale_error_pct there. The datalog's spellings dgr and G are accepted for these figures too.
    const LimitSet set = ParseLimits(
        R"({"product": "P", "limits": [
        {"channel": "XINCL_OUT", "figure": "scale_error", "max": 0.5, "unit": "%"},
        {"channel": "XINCL_OUT", "figure": "nonlinearity", "max": 0.1, "unit": "dgr"},
        {"channel": "YINCL_OUT", "figure": "settling_time", "max": 2, "unit": "s"},
        {"channel": "XACCL_OUT", "figure": "offset", "max": 0.01, "unit": "G"}]})",
        "L.json");
    REQUIRE(set.limits.size() == 4);
    CHECK(set.limits[1].figure == LimitFigure::NonLinearity);
    // Saving and reading again must give an equal set, which covers the names and units of the
    // run's figures in both directions.
    CHECK(ParseLimits(LimitsText(set), "again") == set);
    // Cross-axis error is a percentage even on an inclination channel, so degrees are refused.
    CHECK(Refusal(Entry("XINCL_OUT", "cross_axis", "dgr")).find("is not the figure's unit \"%\"") !=
          std::string::npos);
}

TEST_CASE("a file that is no plan's results is refused naming it") {
    const test::TempFolder folder;
    const std::string path = folder.filePath("log.json");
    // Well-formed JSON of another kind, so the refusal comes from the content and not from the
    // parser. The temporary stream closes the file before it is read.
    std::ofstream(path) << R"({"t": 0.1, "index": 1})" << '\n';
    CHECK_THROWS_WITH_AS(ReadPlanResultsFile(path), doctest::Contains("not the results of a plan"),
                         tasks::DataError);
    // A file that cannot be opened is reported as FileError, apart from one that opens but holds
    // the wrong data.
    CHECK_THROWS_AS(ReadPlanResultsFile(path + ".none"), tasks::FileError);
}
