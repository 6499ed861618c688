#pragma once
// The program's object graph: the real clock and delay, the message boxes, and the session on
// either the simulated board (--simulate) or the platform's hardware.
#include "app/commandline.h"
#include "core/systemtiming.h"
#include "platform/clock.h"
#include "platform/osinfo.h"
#include "session/session.h"
#include "ui/common/qtprompter.h"
#include "ui/common/services.h"

#include <memory>
#include <string>

namespace qts {

class ProgramStack {
public:
    // programFolder holds the program (and the port-driver files on Windows); the data logs go
    // into datalogFolder.
    ProgramStack(const CommandLine& commandLine, NumberLocale locale,
                 const std::string& programFolder, std::string datalogFolder);
    ~ProgramStack();
    ProgramStack(const ProgramStack&) = delete;
    ProgramStack& operator=(const ProgramStack&) = delete;

    AppServices& services() { return *m_services; }
    CalibratedDelay& delay() { return m_timing.delay(); }
    AppState& state() { return m_session->state(); }
    sim::Simulation* simulation() { return m_session->simulation(); }
    Clock& clock() { return m_timing.clock(); }

private:
    SystemTiming m_timing;
    QtPrompter m_prompter;
    std::unique_ptr<OsInfo> m_osInfo;
    std::unique_ptr<Session> m_session;
    std::unique_ptr<AppServices> m_services;
};

} // namespace qts
