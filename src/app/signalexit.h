#pragma once
// SIGINT and SIGTERM end the program the way the close box does. The handler only writes a byte
// to a pipe; the event loop reads it and runs the given function outside the handler.
// On Windows the same ends come as console events (close, log-off, shutdown, Ctrl+C) and as
// WM_ENDSESSION to the windows; signalexit_win.cpp answers them.
#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;
class QWinEventNotifier;

namespace qts {

#ifdef _WIN32
class ConsoleExit;
#endif

class SignalExit final : public QObject {
    Q_OBJECT
public:
    // Only one at a time: the handler reaches it through the pipe's write end.
    explicit SignalExit(std::function<void()> onSignal, QObject* parent = nullptr);
    ~SignalExit() override;

    bool Installed() const { return m_installed; }

private:
    void Drain();

    std::function<void()> m_onSignal;
#ifdef _WIN32
    class SessionEndFilter;
    std::unique_ptr<ConsoleExit> m_console;
    std::unique_ptr<SessionEndFilter> m_sessionEnd;
    QWinEventNotifier* m_consoleNotifier = nullptr;
#else
    int m_fds[2] = {-1, -1};
    QSocketNotifier* m_notifier = nullptr;
#endif
    bool m_installed = false;
};

} // namespace qts
