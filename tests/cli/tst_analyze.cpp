// analyze on datalogs with and without the Time column and on JSON-lines logs: the figures it
// reports, its JSON, and its exit codes.
#include "tasks/analysisrequest.h"
#include "tasks/logseries.h"
#include "tests/cli/clibench.h"

#include <doctest/doctest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>

using namespace qts::cli;
using namespace qts::tasks;
using namespace qts::cli::test;

namespace {

constexpr double kStep = 0.01;
constexpr double kTempco = 0.004; // YINCL_OUT per dgrC
constexpr int kRecords = 4000;

struct Record {
    double time;
    std::array<double, 7> values; // SUPPLY_OUT .. YINCL_OUT
    bool newData;
};

// White noise of 0.01 dgr on XINCL_OUT; YINCL_OUT follows a temperature ramp; every fourth
// record repeats the one before it (Old).
std::vector<Record> Records() {
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0.0, 0.01);
    std::vector<Record> records;
    for (int i = 0; i < kRecords; ++i) {
        const double temp = 20.0 + 10.0 * i / kRecords;
        Record r{i * kStep,
                 {3.3, 0.001, -0.002, 1.2, temp, 1.0 + noise(rng), 0.5 + kTempco * temp},
                 i % 4 != 3};
        if (!r.newData) {
            r.values = records.back().values;
        }
        records.push_back(r);
    }
    return records;
}

std::string Number(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.15g", v);
    return text;
}

std::string Datalog(const std::vector<Record>& records, bool withTime) {
    std::string text = "QTS 48517 Datalog File\r\nDate,25/12/2026\r\n";
    if (withTime) {
        text += "Start,2026-12-25T20:52:46.123Z\r\n";
    }
    text += "LoopDelay,0 mS\r\nSmpl Prd,1.000 mS\r\nAvg Cnt,8\r\n";
    text +=
        withTime
            ? "Index,Time,Supply,X Accel,Y Accel,ADC In,Temp,X Incl,Y Incl,New  ,Error,Status\r\n"
              ",s,V,G,G,V,dgrC,dgr,dgr\r\n"
            : "Index,Supply,X Accel,Y Accel,ADC In,Temp,X Incl,Y Incl,New  ,Error,Status\r\n"
              ",V,G,G,V,dgrC,dgr,dgr\r\n";
    for (std::size_t i = 0; i < records.size(); ++i) {
        text += std::to_string(i + 1);
        if (withTime) {
            char t[32];
            std::snprintf(t, sizeof t, ",%.6f", records[i].time);
            text += t;
        }
        for (double v : records[i].values) {
            text += "," + Number(v);
        }
        text += records[i].newData ? ",New,OK,0\r\n" : ",Old,OK,0\r\n";
    }
    return text;
}

std::string JsonLog(const std::vector<Record>& records) {
    const char* names[] = {"SUPPLY_OUT", "XACCL_OUT", "YACCL_OUT", "AUX_ADC",
                           "TEMP_OUT",   "XINCL_OUT", "YINCL_OUT"};
    std::string text;
    for (std::size_t i = 0; i < records.size(); ++i) {
        nlohmann::ordered_json j;
        j["index"] = i + 1;
        j["t"] = records[i].time;
        j["time"] = "2026-12-25T20:52:46.123Z";
        for (std::size_t c = 0; c < 7; ++c) {
            j[names[c]] = records[i].values[c];
        }
        j["ROT_OUT"] = 0.0;
        j["new_data"] = records[i].newData;
        j["alarm"] = false;
        j["STATUS"] = 0;
        text += j.dump() + "\n";
    }
    return text;
}

nlohmann::json Analyze(const std::vector<std::string>& args, CliRun* runOut = nullptr) {
    CliBench bench;
    std::vector<std::string> full{"analyze"};
    full.insert(full.end(), args.begin(), args.end());
    full.emplace_back("--json");
    const CliRun run = bench.Run(full, false);
    if (runOut != nullptr) {
        *runOut = run;
    }
    REQUIRE(run.code == 0);
    return nlohmann::json::parse(run.out);
}

} // namespace

TEST_CASE("analyze: the figures of a timed datalog, and the same from a JSON-lines log") {
    const std::vector<Record> records = Records();
    const std::string csv = TempPath("timed.csv");
    const std::string jsonl = TempPath("timed.jsonl");
    WriteFile(csv, Datalog(records, true));
    WriteFile(jsonl, JsonLog(records));

    const nlohmann::json j = Analyze({csv});
    CHECK(j["file"] == csv);
    CHECK(j["records"] == kRecords);
    CHECK(j["used"] == kRecords / 4 * 3);
    CHECK(j["interval_s"].get<double>() == doctest::Approx(kStep));
    const auto& channels = j["channels"];
    CHECK(channels.size() == 7);
    CHECK_FALSE(channels.contains("ROT_OUT"));
    const auto& x = channels["XINCL_OUT"];
    CHECK(x["unit"] == "\u00b0");
    CHECK(x["count"] == kRecords / 4 * 3);
    CHECK(x["std"].get<double>() == doctest::Approx(0.01).epsilon(0.05));
    CHECK(x["rms"].get<double>() == doctest::Approx(1.0).epsilon(0.001));
    CHECK(x["pp"].get<double>() ==
          doctest::Approx(x["max"].get<double>() - x["min"].get<double>()));
    // White noise sampled every 0.01 s: density sigma * sqrt(2 / fs), sigma(1 s) = sigma *
    // sqrt(tau0).
    CHECK(x["noise_density"].get<double>() ==
          doctest::Approx(0.01 * std::sqrt(2.0 * kStep)).epsilon(0.1));
    CHECK(x["white_noise_1s"].get<double>() ==
          doctest::Approx(0.01 * std::sqrt(kStep)).epsilon(0.1));
    REQUIRE(x["allan"].size() >= 8);
    const auto& first = x["allan"][0];
    CHECK(first["tau"].get<double>() == doctest::Approx(kStep));
    CHECK(first["n"] == kRecords / 4 * 3 - 1); // N - 2m + 1 at m = 1
    for (const char* key : {"adev", "oadev", "mdev"}) {
        CHECK(first[key].get<double>() > 0.0);
    }
    for (const char* key : {"bias_instability", "bias_instability_tau", "drift_per_hour"}) {
        CHECK(x.contains(key));
    }
    // White noise alone has no floor: no figure, and a longer record it would take.
    CHECK(x["bias_instability"].is_null());
    CHECK(x["floor"] == "not reached");
    CHECK(x["floor_record_minutes"].get<double>() > kRecords * kStep / 60.0);
    // Every point has its interval at one sigma around it, and white FM (the readings are
    // rate-like).
    CHECK(j["confidence"].get<double>() == doctest::Approx(0.683));
    for (const auto& p : x["allan"]) {
        CAPTURE(p["tau"].get<double>());
        CHECK(p["lo"].get<double>() < p["oadev"].get<double>());
        CHECK(p["hi"].get<double>() > p["oadev"].get<double>());
        CHECK(p["edf"].get<double>() > 0.0);
        for (const char* key : {"adev_edf", "mdev_edf", "hdev", "hdev_n", "alpha", "noise"}) {
            CHECK(p.contains(key));
        }
    }
    CHECK(first["alpha"] == 0);
    CHECK(first["noise"] == "white FM");
    CHECK(first["hdev_n"] == kRecords / 4 * 3 - 2); // N - 3m + 1 at m = 1
    CHECK(x["white_noise_1s_lo"].get<double>() < x["white_noise_1s"].get<double>());
    CHECK(x["white_noise_1s_hi"].get<double>() > x["white_noise_1s"].get<double>());
    // The angle random walk: sigma(1 s) per root second, 60 of them an hour.
    CHECK(x["angle_random_walk"]["value"].get<double>() ==
          doctest::Approx(60.0 * x["white_noise_1s"].get<double>()));
    CHECK(x["angle_random_walk"]["unit"] == "\u00b0/\u221ah");
    // A channel that never moved has no white noise, so no walk either.
    CHECK(channels["XACCL_OUT"]["white_noise_1s"].is_null());
    CHECK_FALSE(channels["XACCL_OUT"].contains("velocity_random_walk"));
    CHECK_FALSE(channels["TEMP_OUT"].contains("angle_random_walk"));
    CHECK(channels["YINCL_OUT"]["tempco"]["significant"] == true);
    CHECK(channels["YINCL_OUT"]["tempco"]["reason"].is_null());
    CHECK(channels["YINCL_OUT"]["tempco"]["slope"].get<double>() ==
          doctest::Approx(kTempco).epsilon(1e-6));
    CHECK(channels["YINCL_OUT"]["tempco"]["r2"].get<double>() == doctest::Approx(1.0));
    CHECK(channels["YINCL_OUT"]["tempco"].contains("stderr"));
    CHECK_FALSE(channels["TEMP_OUT"].contains("tempco"));
    // 10 dgrC over 40 s: 900 dgrC per hour.
    CHECK(channels["TEMP_OUT"]["drift_per_hour"].get<double>() ==
          doctest::Approx(900.0).epsilon(0.01));

    const nlohmann::json fromJson = Analyze({jsonl});
    CHECK(fromJson["records"] == kRecords);
    CHECK(fromJson["used"] == j["used"]);
    CHECK(fromJson["channels"].contains("ROT_OUT"));
    CHECK(fromJson["channels"]["XINCL_OUT"]["bias_instability"].is_null());
    for (const char* key : {"mean", "std", "noise_density", "white_noise_1s"}) {
        CAPTURE(key);
        CHECK(fromJson["channels"]["XINCL_OUT"][key].get<double>() ==
              doctest::Approx(x[key].get<double>()).epsilon(1e-6));
    }

    SUBCASE("all samples, chosen channels and taus") {
        const nlohmann::json all = Analyze({csv, "--all-samples", "--channel", "yincl_out",
                                            "--channel", "XINCL_OUT", "--taus", "0.01,0.1,1"});
        CHECK(all["used"] == kRecords);
        CHECK(all["channels"].size() == 2);
        const auto& allan = all["channels"]["XINCL_OUT"]["allan"];
        REQUIRE(allan.size() == 3);
        CHECK(allan[1]["tau"].get<double>() == doctest::Approx(0.1));
        CHECK(allan[2]["n"] == kRecords - 2 * 100 + 1);
        const nlohmann::json decade = Analyze({csv, "--channel", "XINCL_OUT", "--taus", "decade"});
        CHECK(decade["channels"]["XINCL_OUT"]["allan"].size() == 4); // 0.01 .. 10 s
    }
}

TEST_CASE("analyze: readings further apart than the part's samples are flagged decimated") {
    LogSeries series;
    series.records = 400;
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0.0, 0.01);
    LogChannel x{"XINCL_OUT", "\u00b0", {}};
    LogChannel a{"XACCL_OUT", "g", {}};
    for (std::size_t i = 0; i < series.records; ++i) {
        series.times.push_back(0.01 * static_cast<double>(i));
        series.newData.push_back(1);
        x.values.push_back(noise(rng));
        a.values.push_back(noise(rng));
    }
    series.channels = {x, a};
    struct Case {
        std::optional<double> period;
        nlohmann::json decimated;
        nlohmann::json samplePeriod;
    };
    const Case cases[] = {
        {0.001, 10.0, 0.001},              // every tenth sample of the part
        {0.01, nullptr, 0.01},             // every sample
        {0.008, nullptr, 0.008},           // late now and then: still every sample
        {std::nullopt, nullptr, "unknown"} // the log does not say
    };
    for (const Case& c : cases) {
        CAPTURE(c.samplePeriod.dump());
        series.samplePeriodS = c.period;
        const nlohmann::json j =
            nlohmann::json::parse(AnalysisJson(AnalyzeSeries(series, "records", {})));
        const auto& figures = j["channels"]["XINCL_OUT"];
        if (c.decimated.is_null()) {
            CHECK(figures["decimated"].is_null());
        } else {
            CHECK(figures["decimated"].get<double>() == doctest::Approx(10.0));
        }
        CHECK(figures["sample_period"] == c.samplePeriod);
    }
    // The velocity random walk: sigma(1 s) in g, in m/s per root hour.
    series.samplePeriodS = 0.001;
    const AnalysisResult result = AnalyzeSeries(series, "records", {});
    const auto walk = RandomWalkOf(result.channels[1]);
    REQUIRE(walk.has_value());
    CHECK(walk->key == "velocity_random_walk");
    CHECK(walk->value == doctest::Approx(result.channels[1].report.whiteNoise1s * 9.80665 * 60.0));
}

TEST_CASE("analyze: too few records give no figures, with the reason") {
    LogSeries series;
    series.records = 2;
    series.times = {0.0, 0.01};
    series.newData = {1, 1};
    series.channels = {LogChannel{"XINCL_OUT", "\u00b0", {0.025, 0.05}}};
    const nlohmann::json j =
        nlohmann::json::parse(AnalysisJson(AnalyzeSeries(series, "records", {})));
    const auto& x = j["channels"]["XINCL_OUT"];
    CHECK(x["std"].get<double>() > 0.0);
    CHECK(x["allan"].empty());
    CHECK(x["white_noise_1s"].is_null());
    CHECK(x["noise_density"].is_null());
    CHECK(x["bias_instability"].is_null());
    CHECK(x["missing"]["allan"] == "too few records: 2, needs 3");
    CHECK(x["missing"]["noise_density"] == "too few records: 2, needs 16");
    series.records = 1;
    series.times = {0.0};
    series.newData = {1};
    series.channels[0].values = {0.025};
    const nlohmann::json one =
        nlohmann::json::parse(AnalysisJson(AnalyzeSeries(series, "records", {})));
    CHECK(one["channels"]["XINCL_OUT"]["std"].is_null());
}

TEST_CASE("analyze: a datalog without times needs --interval") {
    const std::string csv = TempPath("classic.csv");
    WriteFile(csv, Datalog(Records(), false));
    CliBench bench;
    const CliRun run = bench.Run({"analyze", csv}, false);
    CHECK(run.code == 2);
    CHECK(run.err.find("has no times: give --interval S") != std::string::npos);
    const nlohmann::json j = Analyze({csv, "--interval", "0.02"});
    CHECK(j["interval_s"].get<double>() == doctest::Approx(0.02));
    CHECK(j["channels"]["XINCL_OUT"]["allan"][0]["tau"].get<double>() == doctest::Approx(0.02));
    // The table names the figures.
    const CliRun table =
        bench.Run({"analyze", csv, "--interval", "0.02", "--channel", "XINCL_OUT"}, false);
    CHECK(table.code == 0);
    for (const char* text :
         {"XINCL_OUT (\u00b0)", "white noise at 1 s", "bias instability    not reached",
          "noise density", "drift", "tempco", "tau (s)", " edf ", " lo ", " hi ", "alpha",
          "angle random walk", "at 68.30 %", "not significant: slope within 2 standard errors"}) {
        CAPTURE(text);
        CHECK(table.out.find(text) != std::string::npos);
    }
}

TEST_CASE("analyze: errors and malformed lines") {
    const std::string csv = TempPath("errors.csv");
    std::string text = Datalog(Records(), true);
    text.insert(text.find("\r\n5,") + 2, "5,0.04,torn\r\n");
    text += "garbage\r\n";
    WriteFile(csv, text);
    const std::string empty = TempPath("empty.csv");
    WriteFile(empty, "");
    const std::string folder = TempPath("a-folder.csv");
    std::filesystem::create_directories(folder);

    struct Case {
        std::vector<std::string> args;
        int code;
        std::string message;
    };
    const Case cases[] = {
        {{"analyze", "/nonexistent/run.csv"}, 1, "cannot open /nonexistent/run.csv"},
        {{"analyze", folder}, 1, "is a folder, not a datalog file"},
        {{"analyze", empty}, 1, "holds no records"},
        {{"analyze", csv, "--channel", "XINC_OUT"},
         2,
         "unknown channel \"XINC_OUT\"; did you mean XINCL_OUT?"},
        {{"analyze", csv, "--channel", "ROT_OUT"}, 2, "has no channel ROT_OUT"},
        {{"analyze", csv, "--taus", "1,x"}, 2, "--taus \"1,x\""},
        {{"analyze", csv, "--interval", "0"}, 2, "--interval must be a positive number"},
        {{"analyze", csv, "--interval", "inf"}, 2, "--interval must be a positive number"},
        {{"analyze", csv, "--interval", "nan"}, 2, "--interval must be a positive number"},
        {{"analyze", csv, "--taus", "1e308"},
         2,
         "--taus: 1e+308 s is beyond the record of 30 s (3000 records 0.01 s apart)"},
        {{"analyze", csv, "--confidence", "1"}, 2, "--confidence must lie between 0 and 1"},
    };
    for (const Case& c : cases) {
        CAPTURE(c.message);
        CliBench bench;
        const CliRun run = bench.Run(c.args, false);
        CHECK(run.code == c.code);
        CHECK(run.err.find(c.message) != std::string::npos);
    }
    CliRun run;
    const nlohmann::json j = Analyze({csv}, &run);
    CHECK(j["records"] == kRecords);
    CHECK(run.err.find("2 malformed lines skipped, the first is line 13") != std::string::npos);
}

TEST_CASE("analyze: one channel asked for gives the figures, tempco too, of a read of all") {
    const std::string csv = TempPath("one-channel.csv");
    WriteFile(csv, Datalog(Records(), true));
    const nlohmann::json all = Analyze({csv});
    const nlohmann::json one = Analyze({csv, "--channel", "YINCL_OUT"});
    REQUIRE(one["channels"].size() == 1);
    CHECK(one["channels"]["YINCL_OUT"]["tempco"]["significant"] == true);
    CHECK(one["channels"]["YINCL_OUT"] == all["channels"]["YINCL_OUT"]);
    CHECK(one["records"] == all["records"]);
}

TEST_CASE("analyze: times that do not increase are named and give no figures that need them") {
    struct Case {
        std::string name;
        std::size_t at; // the record whose time goes wrong, 0-based
        double time;    // its time; below 0: the time of the record before
        std::string why;
    };
    // Record i of the fixture is on line i + 9 of its datalog (after eight header lines) and on
    // line i + 1 of its JSON-lines log.
    const Case cases[] = {
        {"reversed", 100, 0.5, "earlier than the record before at 0.99 s"},
        {"repeated", 2000, -1.0, "the same as the record before"},
        {"zig-zag", 7, 0.05, "earlier than the record before at 0.06 s"},
    };
    for (const Case& c : cases) {
        for (const bool json : {false, true}) {
            CAPTURE(c.name);
            CAPTURE(json);
            std::vector<Record> records = Records();
            records[c.at].time = c.time < 0.0 ? records[c.at - 1].time : c.time;
            const std::string path = TempPath(c.name + (json ? ".jsonl" : ".csv"));
            WriteFile(path, json ? JsonLog(records) : Datalog(records, true));
            const std::string line = "line " + std::to_string(c.at + (json ? 1 : 9)) + ": ";
            CliRun run;
            const nlohmann::json j = Analyze({path}, &run);
            CHECK(run.err.find("the times do not increase (" + line) != std::string::npos);
            CHECK(run.err.find(c.why) != std::string::npos);
            CHECK(j["interval_s"].is_null());
            const nlohmann::json& x = j["channels"]["XINCL_OUT"];
            CHECK(x["count"] == kRecords * 3 / 4);
            CHECK(x["std"].get<double>() == doctest::Approx(0.01).epsilon(0.05));
            for (const char* figure : {"allan", "white_noise_1s", "bias_instability", "floor",
                                       "noise_density", "drift_per_hour"}) {
                CAPTURE(figure);
                CHECK(x[figure].is_null());
            }
            const std::string reason = x["missing"]["allan"];
            CHECK(reason.find(line) != std::string::npos);
            CHECK(x["missing"]["drift_per_hour"] == reason);
            // The table says it in one line; --interval spaces the records evenly instead.
            CliBench bench;
            const CliRun table = bench.Run({"analyze", path, "--channel", "XINCL_OUT"}, false);
            CHECK(table.code == 0);
            CHECK(table.out.find("no interval") != std::string::npos);
            CHECK(table.out.find("allan, white_noise_1s, bias_instability, noise_density, "
                                 "drift_per_hour: the times do not increase") != std::string::npos);
            CHECK(table.out.find("drift   ") == std::string::npos);
            const nlohmann::json spaced = Analyze({path, "--interval", "0.01"});
            CHECK(spaced["channels"]["XINCL_OUT"]["white_noise_1s"].get<double>() > 0.0);
        }
    }
}

TEST_CASE("analyze: a gap in the times is reported and counted as missed samples") {
    // Every record new (each one sample of the part), or every fourth pass Old: passes between
    // the records used are no gap, a pause of the passes is.
    std::vector<Record> every = Records();
    for (Record& r : every) {
        r.newData = true;
    }
    struct Case {
        std::string name;
        std::vector<Record> records;
        std::size_t missed; // behind record 2000, where the capture paused for 10^6 s
        double after;
    };
    const Case cases[] = {{"every sample", every, 100000000, 19.99},
                          {"some passes Old", Records(), 100000001, 19.98}};
    for (const Case& c : cases) {
        CAPTURE(c.name);
        std::vector<Record> paused = c.records;
        for (std::size_t i = 2000; i < paused.size(); ++i) {
            paused[i].time += 1e6;
        }
        const std::string path = TempPath("gap.csv");
        WriteFile(path, Datalog(paused, true));
        CliRun run;
        const nlohmann::json j = Analyze({path, "--channel", "XINCL_OUT"}, &run);
        char after[32];
        std::snprintf(after, sizeof after, "%.6g s", c.after);
        CHECK(run.err.find("1 gap in the times (the longest 1e+06 s after the record at " +
                           std::string(after) + "): " + std::to_string(c.missed) +
                           " samples missed") != std::string::npos);
        CHECK(j["gaps"] == 1);
        CHECK(j["missed_samples"] == c.missed);
        CHECK(j["longest_gap_s"].get<double>() == doctest::Approx(1e6).epsilon(1e-6));

        const std::string whole = TempPath("no-gap.csv");
        WriteFile(whole, Datalog(c.records, true));
        CliRun quiet;
        const nlohmann::json none = Analyze({whole}, &quiet);
        CHECK(none["gaps"] == 0);
        CHECK(none["missed_samples"] == 0);
        CHECK(none["longest_gap_s"].is_null());
        CHECK(quiet.err.find("gap") == std::string::npos);
    }
}

TEST_CASE("analyze: the first stop request ends the read with a message and exit code 1") {
    const std::string path = TempPath("stopped.csv");
    WriteFile(path, Datalog(Records(), true));
    for (const bool json : {false, true}) {
        CAPTURE(json);
        const std::string file = json ? TempPath("stopped.jsonl") : path;
        if (json) {
            WriteFile(file, JsonLog(Records()));
        }
        CliBench bench;
        bench.stopRequested = [] { return true; };
        const CliRun run = bench.Run({"analyze", file}, false);
        CHECK(run.code == 1);
        CAPTURE(run.err);
        CHECK(run.err.find(file + ": stopped after 0 records: no figures") != std::string::npos);
        CHECK(run.out.empty());
    }
}

TEST_CASE("log --time adds the Time column and the Start line; without it the layout stays") {
    CliBench bench;
    const CliRun timed = bench.Run({"log", "--time", "--count", "3", "--interval", "10"});
    REQUIRE(timed.code == 0);
    const std::string& out = timed.out;
    CHECK(out.rfind("QTS 48517 Datalog File\r\nDate,1/2/2024\r\nStart,2024-02-01T12:16:40.", 0) ==
          0);
    CHECK(out.find("\r\nIndex,Time,Supply,X Accel,") != std::string::npos);
    CHECK(out.find("\r\n,s,V,G,G,V,dgrC,dgr,dgr\r\n") != std::string::npos);
    CHECK(out.find("\r\n1,0.000000,3.299868240254,") != std::string::npos);
    CHECK(out.find("\r\n2,0.010000,") != std::string::npos);
    CHECK(out.find("\r\n3,0.020000,") != std::string::npos);
    // The reader takes it back with its times.
    const std::string path = TempPath("timed-log.csv");
    WriteFile(path, out);
    const nlohmann::json j = Analyze({path, "--channel", "SUPPLY_OUT"});
    CHECK(j["interval_s"].get<double>() == doctest::Approx(0.01));
    CHECK(j["records"] == 3);
}

TEST_CASE("log --new-only writes each sample once, whole, and says how many passes it skipped") {
    CliBench bench;
    bench.simulation.chip().SetNoiseEnabled(true);
    const double period = bench.simulation.chip().SamplePeriodMs() / 1000.0;
    const std::string path = TempPath("new-only.jsonl");
    const CliRun run = bench.Run(
        {"log", "--new-only", "--interval", "0", "--count", "200", "--json", "--output", path});
    REQUIRE(run.code == 0);
    CHECK(run.err.find("200 records of new samples, ") != std::string::npos);
    CHECK(run.err.find(" passes skipped") != std::string::npos);
    const LogSeries series = ParseJsonLog(ReadFile(path));
    REQUIRE(series.records == 200);
    REQUIRE(series.times.size() == 200);
    for (std::size_t i = 1; i < series.times.size(); ++i) {
        CAPTURE(i);
        CHECK(series.newData[i] == 1);
        // One sample apart, give or take the pass that completed it.
        CHECK(std::fabs(series.times[i] - series.times[i - 1] - period) < 0.5 * period);
    }
    // Each record holds a sample of its own: the noise makes neighbours differ.
    std::size_t repeats = 0;
    const auto& x = series.channels[5].values; // XINCL_OUT
    for (std::size_t i = 1; i < x.size(); ++i) {
        repeats += x[i] == x[i - 1] ? 1 : 0;
    }
    CHECK(repeats < 60); // about one in three by chance at one count of noise, never most

    // Every pass written when all may be Old: the new-data share of a plain log is far lower.
    const std::string all = TempPath("all.jsonl");
    CliBench plain;
    plain.simulation.chip().SetNoiseEnabled(true);
    REQUIRE(
        plain.Run({"log", "--interval", "0", "--count", "200", "--json", "--output", all}).code ==
        0);
    const LogSeries everything = ParseJsonLog(ReadFile(all));
    std::size_t fresh = 0;
    for (std::uint8_t f : everything.newData) {
        fresh += f;
    }
    CHECK(fresh < 150);
}

TEST_CASE(
    "log --every-sample takes each sample once at the part's rate and counts what it missed") {
    CliBench bench;
    bench.simulation.chip().SetNoiseEnabled(true);
    const double period = bench.simulation.chip().SamplePeriodMs() / 1000.0;
    const std::string path = TempPath("every.jsonl");
    const CliRun run =
        bench.Run({"log", "--every-sample", "--count", "300", "--json", "--output", path});
    REQUIRE(run.code == 0);
    CHECK(run.err.find("0 of 300 samples missed") != std::string::npos);
    const LogSeries series = ParseJsonLog(ReadFile(path));
    REQUIRE(series.records == 300);
    // The default interval of 100 ms does not apply: one sample apart, every one of them.
    for (std::size_t i = 1; i < series.times.size(); ++i) {
        CAPTURE(i);
        CHECK(std::fabs(series.times[i] - series.times[i - 1] - period) < 0.5 * period);
    }
    // The part's rate travels with the records.
    REQUIRE(series.samplePeriodS.has_value());
    CHECK(*series.samplePeriodS == doctest::Approx(period).epsilon(1e-3));
    CHECK(series.avgCount == 8);

    const CliRun both = bench.Run({"log", "--every-sample", "--interval", "10", "--count", "3"});
    CHECK(both.code == 2);
    CHECK(both.err.find("--interval") != std::string::npos);
}

TEST_CASE("a simulated run logged with times and new samples only gives its figures") {
    CliBench bench;
    bench.simulation.chip().SetNoiseEnabled(true);
    const std::string csv = TempPath("run.csv");
    const std::string jsonl = TempPath("run.jsonl");
    REQUIRE(bench
                .Run({"log", "--time", "--new-only", "--interval", "0", "--duration", "30",
                      "--output", csv})
                .code == 0);
    const nlohmann::json j = Analyze({csv});
    const double period = bench.simulation.chip().SamplePeriodMs() / 1000.0;
    CHECK(j["interval_s"].get<double>() == doctest::Approx(period).epsilon(0.05));
    CHECK(j["used"] == j["records"]);
    CHECK(j["records"].get<double>() > 0.95 * 30.0 / period);
    const auto& x = j["channels"]["XINCL_OUT"];
    // About one count (0.025 dgr) of white noise a sample.
    CHECK(x["std"].get<double>() == doctest::Approx(0.026).epsilon(0.2));
    CHECK(x["noise_density"].get<double>() ==
          doctest::Approx(0.026 * std::sqrt(2.0 * period)).epsilon(0.2));
    CHECK(x["allan"].size() > 8);

    REQUIRE(bench
                .Run({"log", "--new-only", "--interval", "0", "--duration", "30", "--json",
                      "--output", jsonl})
                .code == 0);
    const nlohmann::json fromJson = Analyze({jsonl});
    CHECK(fromJson["interval_s"].get<double>() == doctest::Approx(period).epsilon(0.05));
    CHECK(fromJson["channels"]["XINCL_OUT"]["std"].get<double>() ==
          doctest::Approx(0.026).epsilon(0.2));
}

TEST_CASE("the simulated part's density at its own rate, and the same part read slower flagged") {
    CliBench bench;
    bench.simulation.chip().SetNoiseEnabled(true);
    const std::string every = TempPath("every.csv");
    const std::string slow = TempPath("slow.csv");
    REQUIRE(bench.Run({"log", "--every-sample", "--time", "--duration", "60", "--output", every})
                .code == 0);
    REQUIRE(bench.Run({"log", "--time", "--duration", "60", "--output", slow}).code == 0);
    // The documented density of the simulated XINCL_OUT (src/sim/README.md): 0.0026 °/√Hz.
    const nlohmann::json part = Analyze({every, "--channel", "XINCL_OUT"});
    const auto& x = part["channels"]["XINCL_OUT"];
    CHECK(x["noise_density"].get<double>() == doctest::Approx(0.0026).epsilon(0.1));
    CHECK(x["decimated"].is_null()); // at the part's rate: no flag
    // Read every 100 ms the same part is decimated by about 20, and says so.
    const nlohmann::json readings = Analyze({slow, "--channel", "XINCL_OUT"});
    REQUIRE(readings["channels"]["XINCL_OUT"]["decimated"].is_number());
    CHECK(readings["channels"]["XINCL_OUT"]["decimated"].get<double>() ==
          doctest::Approx(20.0).epsilon(0.05));

    // Both side by side: a column per file, a list in JSON.
    const CliRun table = bench.Run({"analyze", every, slow, "--channel", "XINCL_OUT"}, false);
    REQUIRE(table.code == 0);
    CHECK(table.out.find("every.csv") != std::string::npos);
    CHECK(table.out.find("slow.csv") != std::string::npos);
    CHECK(table.out.find("decimated by") != std::string::npos);
    const CliRun json =
        bench.Run({"analyze", every, slow, "--channel", "XINCL_OUT", "--json"}, false);
    REQUIRE(json.code == 0);
    const nlohmann::json list = nlohmann::json::parse(json.out);
    REQUIRE(list.is_array());
    REQUIRE(list.size() == 2);
    CHECK(list[0]["file"] == every);
    CHECK(list[1]["channels"]["XINCL_OUT"]["decimated"].get<double>() > 15.0);
}
