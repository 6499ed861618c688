#include "ui/main/activationreadback.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace qts {

namespace {

// Windows of this program that count for the read-back on activation: ordinary windows and
// dialogs, not message boxes, menus or tool tips.
bool IsProgramWindow(QWindow* window) {
    const Qt::WindowType type = window->type();
    if (type != Qt::Window && type != Qt::Dialog) {
        return false;
    }
    const auto topLevels = QApplication::topLevelWidgets();
    for (QWidget* w : topLevels) {
        if (w->windowHandle() == window) {
            return !qobject_cast<QMessageBox*>(w);
        }
    }
    return false;
}

} // namespace

ActivationReadBack::ActivationReadBack(QWidget& window, std::function<void()> readBack)
    : QObject(&window), m_window(window), m_readBack(std::move(readBack)) {
    connect(qApp, &QGuiApplication::focusWindowChanged, this,
            &ActivationReadBack::OnFocusWindowChanged);
}

bool ActivationReadBack::Shown() {
    if (m_shownOnce) {
        return false;
    }
    m_shownOnce = true;
    m_lastProgramWindow = m_window.windowHandle();
    Queue();
    return true;
}

void ActivationReadBack::ReturnHandled() {
    m_lastProgramWindow = m_window.windowHandle();
}

void ActivationReadBack::Queue() {
    if (m_queued) {
        return;
    }
    m_queued = true;
    QTimer::singleShot(0, this, [this] {
        m_queued = false;
        m_readBack();
    });
}

void ActivationReadBack::OnFocusWindowChanged(QWindow* window) {
    if (!window || !IsProgramWindow(window)) {
        return; // another application, a message box, a menu
    }
    QWindow* mine = m_window.windowHandle();
    if (window == mine && m_shownOnce && m_modalDepth == 0 && m_lastProgramWindow &&
        m_lastProgramWindow != mine) {
        Queue();
    }
    m_lastProgramWindow = window;
}

} // namespace qts
