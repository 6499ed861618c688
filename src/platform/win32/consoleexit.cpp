#include "platform/win32/consoleexit.h"

#include <windows.h>

namespace qts {

namespace {

std::atomic<ConsoleExit*> g_active{nullptr};

BOOL WINAPI OnConsoleControl(DWORD event) {
    ConsoleExit* target = g_active.load();
    return target && target->HandleControlEvent(event) ? TRUE : FALSE;
}

} // namespace

ConsoleExit::ConsoleExit(std::uint32_t exitWaitMs)
    : m_exitWaitMs(exitWaitMs), m_request(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
      m_done(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
    ConsoleExit* none = nullptr;
    if (!m_request || !m_done || !g_active.compare_exchange_strong(none, this)) {
        return;
    }
    m_installed = SetConsoleCtrlHandler(OnConsoleControl, TRUE) != FALSE;
    if (!m_installed) {
        g_active.store(nullptr);
    }
}

ConsoleExit::~ConsoleExit() {
    if (m_installed) {
        SetConsoleCtrlHandler(OnConsoleControl, FALSE);
        g_active.store(nullptr);
    }
    // A handler still waiting on the system's thread returns before the events go away.
    if (m_done) {
        SetEvent(m_done);
    }
    while (m_handlersRunning.load() > 0) {
        Sleep(1);
    }
    if (m_request) {
        CloseHandle(m_request);
    }
    if (m_done) {
        CloseHandle(m_done);
    }
}

bool ConsoleExit::Requested() const {
    return m_request && WaitForSingleObject(m_request, 0) == WAIT_OBJECT_0;
}

void ConsoleExit::ExitDone() {
    if (m_done) {
        SetEvent(m_done);
    }
}

bool ConsoleExit::HandleControlEvent(std::uint32_t event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        // The program stays alive after this; its own exit sequence ends it.
        SetEvent(m_request);
        return true;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        ++m_handlersRunning;
        SetEvent(m_request);
        WaitForSingleObject(m_done, m_exitWaitMs);
        --m_handlersRunning;
        return true;
    default:
        return false;
    }
}

} // namespace qts
