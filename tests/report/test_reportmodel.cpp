// The report's content without Qt: the limits file and its units, the verdicts on the figures'
// bounds, the file name offered, and what a log without a capture record says.
#define DOCTEST_CONFIG_IMPLEMENT_WITH_MAIN
#include "report/model/limitsfile.h"
#include "report/model/reportcontent.h"
#include "report/model/reportinfo.h"
#include "report/model/reportjson.h"
#include "report/model/units.h"
#include "tasks/setupfile.h"
#include "tasks/taskerror.h"
#include "tests/report/reportfixture.h"

#include <doctest/doctest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

using namespace qts;

namespace {

// The output index of an output register, as OutputChannels() counts them.
constexpr int OutputIndex(RegisterIndex row) {
    return row - SUPPLY_OUT;
}
constexpr int kXIncl = OutputIndex(XINCL_OUT);

std::string Entry(const std::string& channel, const std::string& figure, const std::string& unit) {
    return R"({"product": "P", "limits": [{"channel": ")" + channel + R"(", "figure": ")" + figure +
           R"(", "max": 0.004, "unit": ")" + unit + R"("}]})";
}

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
        REQUIRE(set.limits.size() == 1);
        CHECK(set.product == "P");
        CHECK(set.limits[0].channel == kXIncl);
        CHECK(set.limits[0].most == 0.004);
    }
    CHECK(ParseLimits(Entry("XACCL_OUT", "white_noise_1s", "G"), "L.json").limits[0].channel ==
          OutputIndex(XACCL_OUT));

    SUBCASE("a unit that is not the figure's is refused, naming both") {
        const std::string why = Refusal(Entry("XINCL_OUT", "noise_density", "g/\xe2\x88\x9aHz"));
        CHECK(why.find("L.json") != std::string::npos);
        CHECK(why.find("\"g/\xe2\x88\x9aHz\"") != std::string::npos);
        CHECK(why.find("\"\xc2\xb0/\xe2\x88\x9aHz\"") != std::string::npos);
        CHECK(!Refusal(Entry("XACCL_OUT", "bias_instability", "dgr")).empty());
        CHECK(!Refusal(Entry("XINCL_OUT", "tempco", "dgr")).empty());
    }
    SUBCASE("what is no limit is refused with the entry named") {
        CHECK(Refusal(Entry("ZINCL_OUT", "noise_density", "")).find("ZINCL_OUT") !=
              std::string::npos);
        CHECK(Refusal(Entry("XINCL_OUT", "noise", "")).find("\"noise\"") != std::string::npos);
        CHECK(Refusal(R"({"limits": [{"channel": "XINCL_OUT", "figure": "tempco", "max": "low"}]})")
                  .find("max") != std::string::npos);
        CHECK(!Refusal("[1, 2]").empty());
        CHECK(!Refusal("{\"product\": \"P\"}").empty());
        CHECK(!Refusal("not json").empty());
    }
    SUBCASE("a file saved reads back as it was, in the analysis's units") {
        const LimitSet set{"QTS48517-A",
                           {{kXIncl, LimitFigure::NoiseDensity, 0.004},
                            {OutputIndex(YACCL_OUT), LimitFigure::TempcoMagnitude, 1e-4}}};
        const std::string text = LimitsText(set);
        CHECK(text.find("\"unit\": \"g/\xc2\xb0"
                        "C\"") != std::string::npos);
        CHECK(ParseLimits(text, "saved") == set);
    }
}

TEST_CASE("units are written one way") {
    CHECK(CanonicalUnit("dgr") == "\xc2\xb0");
    CHECK(CanonicalUnit("G") == "g");
    CHECK(CanonicalUnit(" dgrC ") == "\xc2\xb0"
                                     "C");
    CHECK(CanonicalUnit("dgr/rtHz") == "\xc2\xb0/\xe2\x88\x9aHz");
    CHECK(CanonicalUnit("m/s") == "m/s");
}

TEST_CASE("a limit is judged on the figure's upper bound and not at all when flagged or absent") {
    analysis::ChannelReport r;
    r.whiteNoise1s = 1.0e-3;
    r.whiteNoise1sLo = 0.9e-3;
    r.whiteNoise1sHi = 1.2e-3;
    r.noise.density = 2.0e-3;
    r.noise.spectrum.segments = 4;
    r.biasInstability.found = false;
    const auto lookup = [&r](int channel) -> const analysis::ChannelReport* {
        return channel == kXIncl ? &r : nullptr;
    };
    struct Case {
        const char* name;
        Limit limit;
        bool decided;
        bool pass;
    };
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
            CHECK(v.why.empty() == c.decided);
        }
    }
    SUBCASE("a figure of decimated readings gets no verdict, however it compares") {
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
        const LimitVerdict pass{{}, 1.0, 1.0, true, true, {}};
        const LimitVerdict fail{{}, 1.0, 1.0, false, true, {}};
        const LimitVerdict none{{}, NAN, NAN, false, false, "figure absent"};
        CHECK(Overall({}) == OverallVerdict::NoVerdict);
        CHECK(Overall({pass, pass}) == OverallVerdict::Pass);
        CHECK(Overall({pass, none}) == OverallVerdict::NoVerdict);
        CHECK(Overall({none, fail, pass}) == OverallVerdict::Fail);
    }
}

TEST_CASE("the file name a report is offered under") {
    const double t = 1799000000.5; // 2027-01-03T18:13:20.5Z
    CHECK(ProposedReportName("QTS48517-A", "SN 42", t) == "QTS48517-A_SN_42_20270103T181320Z.pdf");
    CHECK(ProposedReportName("", "", t) == "Report_20270103T181320Z.pdf");
    CHECK(ProposedReportName("../../etc", "", t) == "etc_20270103T181320Z.pdf");
}

TEST_CASE("a log's report states what the log records and nothing it does not") {
    tasks::AnalysisRequest request;
    SUBCASE("without a capture record") {
        const tasks::LogSeries series = testing::NoisyLog(false, 4000);
        const ReportContent c =
            ContentOfLog(series, tasks::AnalyzeSeries(series, "run.csv", request), {}, "now");
        CHECK(c.interfaceName.empty());
        CHECK(!c.simulated);
        CHECK(c.setupLine.empty());
        CHECK(c.registers.empty());
        CHECK(c.startUtc == "2027-01-03T10:00:00Z");
        REQUIRE(c.durationS.has_value());
        CHECK(*c.durationS == doctest::Approx(19.995));
        CHECK(*c.rates.captureHz == doctest::Approx(200.0));
        const nlohmann::ordered_json j = ReportObject(c);
        CHECK(j["capture"]["interface"].is_null());
        CHECK(j["capture"]["setup"].is_null());
        CHECK(j["verdict"] == "NO VERDICT");
    }
    SUBCASE("with a setup file beside the log") {
        const std::filesystem::path dir =
            std::filesystem::temp_directory_path() / "test_reportmodel_setup";
        std::filesystem::create_directories(dir);
        tasks::Setup setup;
        setup.entries = {{SMPL_PRD, 20}, {AVG_CNT, 4}};
        std::ofstream(dir / "run.setup.json") << tasks::SetupText(setup);
        tasks::LogSeries series = testing::NoisyLog(false, 4000);
        series.capture = tasks::CaptureInfo{};
        series.capture->setupFile = "run.setup.json";
        const ReportContent c = ContentOfLog(series, tasks::AnalyzeSeries(series, "run", request),
                                             {}, "now", (dir / "run.csv").string());
        CHECK(c.setupLine.find("Sample period 5.005 ms (SMPL_PRD 0x0014)") != std::string::npos);
        CHECK(c.setupNote.find("run.setup.json") != std::string::npos);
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
        ReportContent c = ContentOfLog(series, tasks::AnalyzeSeries(series, "run.csv", request),
                                       {"QTS48517-A", "SN-0042", "A. Tester", "notes"}, "now");
        c.limits = {{kXIncl, LimitFigure::NoiseDensity, 1.0}};
        CHECK(c.simulated);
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
        CHECK(j["limits"][0]["value"] == c.result.channels[0].report.noise.density);
        // The analysis member is what analyze --json prints.
        CHECK(j["analysis"] == tasks::AnalysisObject(c.result));
    }
}
