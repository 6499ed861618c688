#include "cli/cliapp.h"
#include "cli/platformcli.h"
#include "core/systemtiming.h"
#include "session/session.h"
#include "sim/simulation.h"

#include <chrono>
#include <iostream>
#include <memory>
#include <thread>

int main(int argc, char** argv) {
    using namespace qts;
    SystemTiming timing(argc > 1);
    timing.CalibrateBriefly();
    cli::InstallStopRequestHandlers();

    Clock& clock = timing.clock();
    cli::CliEnvironment env(std::cout, std::cerr, timing.timing(), clock);
    env.makeSession = [&](bool simulate, const sim::SimOptions& options,
                          Timing& waits) -> std::unique_ptr<Session> {
        SessionSetup setup =
            simulate ? SessionSetup::Simulated(clock, options) : SessionSetup::Hardware();
        setup.timing = &waits;
        setup.clock = &clock;
        std::unique_ptr<Session> session = MakeSession(setup);
        if (session->simulation() != nullptr && session->simulation()->TraceFailed()) {
            std::cerr << cli::kToolName << ": cannot open the trace file " << options.traceFile
                      << "\n";
        }
        return session;
    };
    env.stopRequested = [] { return cli::StopRequested(); };
    env.sleep = [](double seconds) {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    };
    env.in = &std::cin;
    env.errIsTerminal = cli::IsTerminal(stderr);
    env.binaryOut = [] { cli::SetBinaryMode(stdout); };
    std::ios::sync_with_stdio(true);
    return cli::RunCli(argc, argv, env);
}
