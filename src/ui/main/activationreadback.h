#pragma once
// When the main window reads the part back by itself: at its first showing, and each time the
// user comes back to it from another window of this program, since a register written there may
// have changed what the window shows. Coming back from a message box, a menu or another
// application reads nothing, nor do the activations while a modal window it runs is open.
#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;
class QWindow;

namespace qts {

class ActivationReadBack final : public QObject {
    Q_OBJECT
public:
    // readBack runs from the event loop, once however many activations came before it.
    ActivationReadBack(QWidget& window, std::function<void()> readBack);

    // The window has been shown by the program (not by the window system): the first time
    // counts as its first activation, whatever the window manager does. True the first time.
    bool Shown();
    // A modal window runs from the main window between these two.
    void ModalStarted() { ++m_modalDepth; }
    void ModalEnded() { --m_modalDepth; }
    // The caller has just read back for the user's return to the window: the activation that
    // the window system reports for it must not read a second time.
    void ReturnHandled();

private:
    void Queue();
    void OnFocusWindowChanged(QWindow* window);

    QWidget& m_window;
    std::function<void()> m_readBack;
    bool m_shownOnce = false;
    bool m_queued = false;
    int m_modalDepth = 0;
    QPointer<QWindow> m_lastProgramWindow;
};

} // namespace qts
