#include "app/signalexit.h"

#include "platform/win32/consoleexit.h"

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QWinEventNotifier>

#include <windows.h>

namespace qts {

// WM_ENDSESSION: the session ends once the windows have answered it, so the exit sequence runs
// before the message is answered.
class SignalExit::SessionEndFilter final : public QAbstractNativeEventFilter {
public:
    explicit SessionEndFilter(SignalExit& owner) : m_owner(owner) {}

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "windows_generic_MSG" || m_ended) {
            return false;
        }
        const MSG* msg = static_cast<const MSG*>(message);
        if (msg->message == WM_ENDSESSION && msg->wParam) {
            m_ended = true;
            m_owner.Drain();
            // A close deferred behind a running loop unwinds in these events.
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
        return false;
    }

private:
    SignalExit& m_owner;
    bool m_ended = false;
};

SignalExit::SignalExit(std::function<void()> onSignal, QObject* parent)
    : QObject(parent), m_onSignal(std::move(onSignal)), m_console(std::make_unique<ConsoleExit>()),
      m_sessionEnd(std::make_unique<SessionEndFilter>(*this)) {
    if (m_console->Installed()) {
        m_consoleNotifier =
            new QWinEventNotifier(static_cast<HANDLE>(m_console->RequestEvent()), this);
        connect(m_consoleNotifier, &QWinEventNotifier::activated, this, [this] {
            m_consoleNotifier->setEnabled(false); // the event stays set
            Drain();
        });
    }
    QCoreApplication::instance()->installNativeEventFilter(m_sessionEnd.get());
    m_installed = m_console->Installed();
}

SignalExit::~SignalExit() {
    if (QCoreApplication::instance()) {
        QCoreApplication::instance()->removeNativeEventFilter(m_sessionEnd.get());
    }
    // The exit sequence has run: a console handler waiting for it lets the system go on.
    m_console->ExitDone();
    m_console.reset();
}

void SignalExit::Drain() {
    if (m_onSignal) {
        m_onSignal();
    }
}

} // namespace qts
