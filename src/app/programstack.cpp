#include "app/programstack.h"

#include "backends/hardwarebackends.h"

namespace qts {

ProgramStack::ProgramStack(const CommandLine& commandLine, NumberLocale locale,
                           const std::string& programFolder, std::string datalogFolder)
    : m_timing(commandLine.nonEmpty), m_osInfo(MakeSystemOsInfo()) {
    SessionSetup setup = commandLine.simulate
                             ? SessionSetup::Simulated(m_timing.clock(), commandLine.simOptions)
                             : SessionSetup::Hardware(programFolder);
    setup.timing = &m_timing.timing();
    setup.prompter = &m_prompter;
    setup.clock = &m_timing.clock();
    // A simulated card that stalls holds the program up as long as a real backend waits for a
    // real one before it gives up.
    setup.simulatedTimeoutsWait = true;
    m_session = MakeSession(setup);
    m_services = std::make_unique<AppServices>(*m_session, *m_osInfo, std::move(locale),
                                               std::move(datalogFolder));
    m_services->clock = &m_timing.clock();
}

ProgramStack::~ProgramStack() = default;

} // namespace qts
