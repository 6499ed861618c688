#pragma once
// SIGINT and SIGTERM end the program the way the close box does. The handler only writes a byte
// to a pipe; the event loop reads it and runs the given function outside the handler.
#include <QObject>

#include <functional>

class QSocketNotifier;

namespace qts {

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
    int m_fds[2] = {-1, -1};
    QSocketNotifier* m_notifier = nullptr;
    bool m_installed = false;
};

} // namespace qts
