#include "tests/cli/clibench.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>

namespace qts::cli::test {

namespace {

sim::SimOptions QuietOptions() {
    sim::SimOptions options;
    options.noise = false;
    return options;
}

} // namespace

CliBench::CliBench() : simulation(clock, QuietOptions()) {
    timing.onDelay = [this](float ms) { clock.Advance(static_cast<double>(ms) / 1000.0); };
}

CliRun CliBench::Run(const std::vector<std::string>& args, bool simulate) {
    std::ostringstream out;
    std::ostringstream err;
    CliEnvironment env(out, err, timing, clock);
    // The simulation stays with the bench, so a test can reach into it between runs.
    env.makeSession = [this](bool withSimulation, const sim::SimOptions&,
                             Timing& waits) -> std::unique_ptr<Session> {
        if (!withSimulation) {
            return nullptr;
        }
        SessionSetup setup = SessionSetup::On(simulation);
        setup.timing = &waits;
        setup.clock = &clock;
        return MakeSession(setup);
    };
    env.today = [] { return std::string("1/2/2024"); };
    // 2024-02-01T12:00:00Z on the virtual clock.
    env.utcNow = [this] {
        constexpr std::int64_t kStartMs = 1706788800000;
        return std::chrono::system_clock::time_point(std::chrono::milliseconds(
            kStartMs + static_cast<std::int64_t>(std::llround(clock.Seconds() * 1000.0))));
    };
    env.sleep = [this](double seconds) { clock.Advance(seconds); };
    env.onRecord = onRecord;
    env.stopRequested = stopRequested;
    env.settingsFile = settingsFile;
    std::istringstream in(input);
    env.in = &in;

    std::vector<std::string> all = {"qts48517-cli"};
    if (simulate) {
        all.push_back("--simulate");
    }
    all.insert(all.end(), args.begin(), args.end());
    std::vector<const char*> argv;
    for (const std::string& a : all) {
        argv.push_back(a.c_str());
    }
    CliRun run;
    run.code = RunCli(static_cast<int>(argv.size()), argv.data(), env);
    run.out = out.str();
    run.err = err.str();
    return run;
}

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
}

std::string TempPath(const std::string& name) {
    const auto dir = std::filesystem::temp_directory_path() / "qts48517-cli-tests";
    std::filesystem::create_directories(dir);
    const auto path = dir / name;
    std::filesystem::remove(path);
    return path.string();
}

} // namespace qts::cli::test
