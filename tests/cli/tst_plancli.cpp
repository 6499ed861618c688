// qts48517-cli plan: a hand-driven run answered on standard input, a step command that fails,
// a stop during a step, a refused plan file, the nulls written on the user's word, and a plan
// written by the options that generate it.
#include "sim/parterrors.h"
#include "sim/simchip.h"
#include "tests/cli/clibench.h"

#include <doctest/doctest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <string>

using namespace qts;
using namespace qts::cli::test;

namespace {

nlohmann::json Results(const std::string& path) {
    return nlohmann::json::parse(ReadFile(path));
}

// A short sweep of X: three positions up and down, half a second to settle and one to capture.
const char* kShortSweep = R"({
  "name": "short",
  "defaults": {"settle_s": 0.5, "capture_s": 1},
  "steps": [
    {"x": -30, "y": 0}, {"x": 0}, {"x": 30},
    {"x": 30}, {"x": 0}, {"x": -30}
  ]
})";

} // namespace

TEST_CASE("plan: the operator's prompts on standard error, the answers from standard input") {
    CliBench bench;
    const std::string plan = TempPath("hand.json");
    const std::string results = TempPath("hand-results.json");
    WriteFile(plan, kShortSweep);
    SUBCASE("every step answered") {
        bench.input = "\n\n\n\n\n\n";
        const CliRun run =
            bench.Run({"plan", plan, "--output", results, "--positioner", "operator"});
        INFO(run.err);
        CHECK(run.code == 0);
        CHECK(run.err.find("step 1 of 6: turn the board to X -30.0\u00b0, Y 0.0\u00b0, rotation "
                           "0.0\u00b0, then press Enter (it reads X +12.50\u00b0, Y -3.20\u00b0 "
                           "now; q and Enter end the run)") != std::string::npos);
        CHECK(run.err.find("step 6 of 6: turn the board to X -30.0\u00b0") != std::string::npos);
        const nlohmann::json r = Results(results);
        CHECK(r["steps_run"] == 6);
        CHECK(r["finished"] == true);
        // Where the readings came from, for the report: the simulated part and its registers.
        CHECK(r["capture"]["simulated"] == true);
        CHECK(r["capture"]["program"].get<std::string>().rfind("qts48517-cli", 0) == 0);
        CHECK(r["capture"].contains("registers"));
    }
    SUBCASE("q ends the run, what came before is kept") {
        bench.input = "\n\nq\n";
        const CliRun run =
            bench.Run({"plan", plan, "--output", results, "--positioner", "operator"});
        CHECK(run.code == 1);
        CHECK(run.err.find("step 3 of 6: the operator ended the run") != std::string::npos);
        const nlohmann::json r = Results(results);
        REQUIRE(r["steps"].size() == 3);
        CHECK(r["steps"][1]["end"] == "complete");
        CHECK(r["steps"][1]["capture_samples"].get<int>() > 100);
        CHECK(r["steps"][2]["end"] == "failed");
    }
    SUBCASE("the input ends") {
        bench.input = "\n";
        const CliRun run =
            bench.Run({"plan", plan, "--output", results, "--positioner", "operator"});
        CHECK(run.code == 1);
        CHECK(run.err.find("step 2 of 6: the operator ended the run") != std::string::npos);
    }
}

#ifndef _WIN32
TEST_CASE("plan: a failing step command stops the run naming the step, the captures kept") {
    CliBench bench;
    const std::string plan = TempPath("command.json");
    const std::string results = TempPath("command-results.json");
    WriteFile(plan, R"({
  "command": {"run": "test {step} -lt 4 || { echo 'axis fault'; exit 9; }", "timeout_s": 5},
  "defaults": {"settle_s": 0.5, "capture_s": 1},
  "steps": [{"x": -30}, {"x": 0}, {"x": 30}, {"x": 0}, {"x": -30}]
})");
    const CliRun run = bench.Run({"plan", plan, "--output", results, "--positioner", "command"});
    CHECK(run.code == 1);
    CHECK(run.err.find("qts48517-cli: step 4 of 5: the command \"test 4 -lt 4 || { echo 'axis "
                       "fault'; exit 9; }\" failed with exit code 9: axis fault") !=
          std::string::npos);
    const nlohmann::json r = Results(results);
    REQUIRE(r["steps"].size() == 4);
    for (int i = 0; i < 3; ++i) {
        CHECK(r["steps"][i]["capture_samples"].get<int>() > 100);
    }
    CHECK(r["failure"].get<std::string>().rfind("step 4 of 5", 0) == 0);
}
#endif

TEST_CASE("plan: a stop during a step keeps what it captured") {
    CliBench bench;
    const std::string plan = TempPath("stop.json");
    const std::string results = TempPath("stop-results.json");
    const std::string datalog = TempPath("stop.csv");
    WriteFile(plan, kShortSweep);
    const double start = bench.clock.Seconds();
    // 1.5 s a step: the stop comes 0.9 s into the third.
    bench.stopRequested = [&] { return bench.clock.Seconds() - start > 3.9; };
    const CliRun run = bench.Run({"plan", plan, "--output", results, "--datalog", datalog});
    CHECK(run.code == 1);
    CHECK(run.err.find("stopped; what was captured is in the results") != std::string::npos);
    const nlohmann::json r = Results(results);
    REQUIRE(r["steps"].size() == 3);
    CHECK(r["steps"][2]["end"] == "stopped");
    CHECK(r["steps"][2]["capture_samples"].get<int>() > 50);
    CHECK(r["steps"][2]["xincl"]["mean"].get<double>() == doctest::Approx(30.0).epsilon(0.001));
    // Every sample captured is in the datalog too.
    const std::string log = ReadFile(datalog);
    CHECK(log.find("Index,Time,") != std::string::npos);
    std::size_t lines = 0;
    for (const char c : log) {
        lines += c == '\n';
    }
    int samples = 0;
    for (const auto& s : r["steps"]) {
        samples += s["settling_samples"].get<int>() + s["capture_samples"].get<int>();
    }
    CHECK(lines == static_cast<std::size_t>(samples) + 8);
}

TEST_CASE("plan: a refused plan file names the line; nothing is run") {
    CliBench bench;
    const std::string plan = TempPath("bad.json");
    const std::string results = TempPath("bad-results.json");
    WriteFile(plan, "{\n  \"steps\": [\n    {\"x\": 95}\n  ]\n}\n");
    const CliRun run = bench.Run({"plan", plan, "--output", results});
    CHECK(run.code == 1);
    CHECK(run.err == "qts48517-cli: " + plan +
                         " line 3: \"x\" 95.0 is beyond the +-90 degrees a tilt can have\n");
    CHECK(ReadFile(results).empty());
}

TEST_CASE("plan: generated by options and saved; the nulls written on the user's word") {
    CliBench bench;
    bench.simulation.chip().SetPartErrors(sim::TypicalPartErrors());
    bench.simulation.chip().SetNoiseEnabled(true);
    const std::string plan = TempPath("generated.json");
    const CliRun saved = bench.Run({"plan", "--sweep", "x", "--positions", "3", "--returns",
                                    "--settle", "1.5", "--capture", "1", "--save-plan", plan});
    CHECK(saved.code == 0);
    CHECK(saved.err == "qts48517-cli: 12 steps written to " + plan + "\n");
    const std::string results = TempPath("generated-results.json");
    SUBCASE("confirmed") {
        bench.input = "y\n";
        const CliRun run = bench.Run({"plan", plan, "--output", results, "--write-nulls"});
        INFO(run.err);
        CHECK(run.code == 0);
        CHECK(run.err.find("write the nulls XINCL_NULL 6 (") != std::string::npos);
        const nlohmann::json r = Results(results);
        REQUIRE(r.contains("null_check"));
        CHECK(r["null_check"]["written"][0]["register"] == "XINCL_NULL");
        CHECK(std::fabs(r["null_check"]["xincl_at_zero_before"]["mean"].get<double>()) > 0.1);
        CHECK(std::fabs(r["null_check"]["xincl_at_zero_after"]["mean"].get<double>()) < 0.04);
        CHECK(bench.simulation.chip().PeekRegister(sim::reg::XINCL_NULL) == 6);
    }
    SUBCASE("declined") {
        bench.input = "n\n";
        const CliRun run = bench.Run({"plan", plan, "--output", results, "--write-nulls"});
        CHECK(run.code == 0);
        CHECK(run.err.find("the nulls were not written") != std::string::npos);
        CHECK_FALSE(Results(results).contains("null_check"));
        CHECK(bench.simulation.chip().PeekRegister(sim::reg::XINCL_NULL) == 0);
    }
}
