#include "ui/common/accessibility.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QtGlobal>

#include <algorithm>

namespace qts {

namespace {

QString Plain(QString text) {
    // Drop mnemonic markers and line breaks a screen reader would stumble over.
    text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text.simplified();
}

QLabel* SiblingLabel(const QWidget* w, const QString& name) {
    QWidget* parent = w->parentWidget();
    return parent ? parent->findChild<QLabel*>(name, Qt::FindDirectChildrenOnly) : nullptr;
}

// A state label shows a state ("OK", "New", "Running") and is named by the label beside it: a
// flag, the loop state, or a label with a caption label of its own ("lblSTFail" beside
// "lblSTFailCaption").
bool IsStateLabel(const QWidget* w) {
    if (!qobject_cast<const QLabel*>(w)) {
        return false;
    }
    const QString name = w->objectName();
    return name.endsWith(QStringLiteral("Flag")) || name == QStringLiteral("lblLoopState") ||
           (!name.isEmpty() && SiblingLabel(w, name + QStringLiteral("Caption")));
}

// A state label is named by the label beside it ("Power Supply Low"); its own text ("OK",
// "Alarm", "Stopped") stays readable as its text, which is what a screen reader reads out after
// the name.
class StateLabelAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit StateLabelAccessible(QLabel* label)
        : QAccessibleWidget(label, QAccessible::StaticText) {}

    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TextInterface) {
            return static_cast<QAccessibleTextInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(t);
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) {
            return Caption();
        }
        return QAccessibleWidget::text(t);
    }

    // Read-only text: the whole caption, no selection, the cursor at its start.
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int start, int end) const override { return Caption().mid(start, end - start); }
    int characterCount() const override { return int(Caption().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* start, int* end) const override {
        *start = 0;
        *end = characterCount();
        return {};
    }

private:
    QString Caption() const { return Plain(static_cast<QLabel*>(widget())->text()); }
};

QAccessibleInterface* StateLabelFactory(const QString&, QObject* object) {
    auto* label = qobject_cast<QLabel*>(object);
    if (label && IsStateLabel(label)) {
        return new StateLabelAccessible(label);
    }
    return nullptr;
}

void ExposeId(QWidget* w) {
    if (!w->objectName().isEmpty() && w->accessibleDescription() != w->objectName()) {
        w->setAccessibleDescription(w->objectName());
    }
}

// ---------------------------------------------------------------------------------------------
// Keys

// Enter presses the focused button everywhere, not only in dialogs (where Qt does it for
// auto-default buttons already).
bool PressFocusedButton(QObject* watched, const QKeyEvent* key) {
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) {
        return false;
    }
    if (key->modifiers() & ~Qt::KeypadModifier) {
        return false;
    }
    auto* button = qobject_cast<QAbstractButton*>(watched);
    if (!button || !button->hasFocus() || !button->isEnabled()) {
        return false;
    }
    if (auto* push = qobject_cast<QPushButton*>(button); push && push->autoDefault()) {
        return false; // Qt presses it itself
    }
    button->click();
    return true;
}

// F10 opens the menu bar, as on the other desktops (Alt does it in Qt already).
bool OpenMenuBar(QObject* watched, const QKeyEvent* key) {
    if (key->key() != Qt::Key_F10 || key->modifiers() != Qt::NoModifier) {
        return false;
    }
    auto* w = qobject_cast<QWidget*>(watched);
    auto* main = w ? qobject_cast<QMainWindow*>(w->window()) : nullptr;
    QMenuBar* bar =
        main ? main->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    if (!bar || !bar->isVisible()) {
        return false;
    }
    const auto actions = bar->actions();
    const auto first = std::find_if(actions.begin(), actions.end(), [](const QAction* a) {
        return a->isVisible() && a->isEnabled() && !a->isSeparator();
    });
    if (first == actions.end()) {
        return false;
    }
    bar->setActiveAction(*first);
    return true;
}

// The arrow keys move a scroll bar's thumb the way they point, and Page Up and Page Down by a
// page up or down (right or left on a horizontal bar), also on the bars with their maximum at
// the top. (Qt steps its scroll bars the other way round, as they are made for the wheel.)
bool StepScrollBar(QObject* watched, const QKeyEvent* key) {
    auto* bar = qobject_cast<QScrollBar*>(watched);
    if (!bar || key->modifiers() != Qt::NoModifier || !bar->isEnabled()) {
        return false;
    }
    const bool vertical = bar->orientation() == Qt::Vertical;
    int towards = 0; // +1 up or right, -1 down or left
    bool page = false;
    switch (key->key()) {
    case Qt::Key_Up:
        towards = vertical ? 1 : 0;
        break;
    case Qt::Key_Down:
        towards = vertical ? -1 : 0;
        break;
    case Qt::Key_Right:
        towards = vertical ? 0 : 1;
        break;
    case Qt::Key_Left:
        towards = vertical ? 0 : -1;
        break;
    case Qt::Key_PageUp:
        towards = 1;
        page = true;
        break;
    case Qt::Key_PageDown:
        towards = -1;
        page = true;
        break;
    default:
        break;
    }
    if (towards == 0) {
        return false;
    }
    // The maximum lies to the right and at the bottom, unless the bar is drawn upside down.
    const bool maxThatWay = (vertical ? towards < 0 : towards > 0) != bar->invertedAppearance();
    if (page) {
        bar->triggerAction(maxThatWay ? QAbstractSlider::SliderPageStepAdd
                                      : QAbstractSlider::SliderPageStepSub);
    } else {
        bar->triggerAction(maxThatWay ? QAbstractSlider::SliderSingleStepAdd
                                      : QAbstractSlider::SliderSingleStepSub);
    }
    return true;
}

// With a screen reader on the accessibility bus Qt holds each key press until the reader has
// said whether it takes it, and delivers it afterwards as a posted copy; the menu bar's
// shortcuts act at once. When the reader answers late, the copy of the Alt of Alt+I arrives
// after Alt+I has opened its menu, and Alt in an open menu closes it. Such a copy is known by
// being no window system event while no Alt press has come from the window system since the
// menu opened; an Alt pressed in the open menu still closes it.
class LateAltCopies {
public:
    void Note(QObject* watched, const QEvent* event) {
        if (event->type() == QEvent::ShortcutOverride && event->spontaneous() &&
            static_cast<const QKeyEvent*>(event)->key() == Qt::Key_Alt) {
            ++m_altPresses; // the window system's own press, which is never held
        } else if (event->type() == QEvent::Show && qobject_cast<QMenu*>(watched) &&
                   static_cast<QWidget*>(watched)->isWindow()) {
            m_altPressesAtMenu = m_altPresses;
        }
    }

    bool IsLateCopy(QObject* watched, const QEvent* event) const {
        return event->type() == QEvent::KeyPress && !event->spontaneous() &&
               static_cast<const QKeyEvent*>(event)->key() == Qt::Key_Alt &&
               watched->isWindowType() && qobject_cast<QMenu*>(QApplication::activePopupWidget()) &&
               m_altPresses == m_altPressesAtMenu;
    }

private:
    unsigned m_altPresses = 0;
    unsigned m_altPressesAtMenu = 0;
};

class AccessibilityFilter final : public QObject {
public:
    AccessibilityFilter(QObject* parent, bool exposeIds)
        : QObject(parent), m_exposeIds(exposeIds) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        m_lateAlt.Note(watched, event);
        if (m_lateAlt.IsLateCopy(watched, event)) {
            return true;
        }
        switch (event->type()) {
        case QEvent::Show:
            if (auto* w = qobject_cast<QWidget*>(watched); w && m_exposeIds) {
                if (w->isWindow()) {
                    ExposeIds(w);
                } else {
                    ExposeId(w); // also a control added after its window was shown
                }
            }
            break;
        case QEvent::KeyPress: {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (PressFocusedButton(watched, key) || OpenMenuBar(watched, key) ||
                StepScrollBar(watched, key)) {
                return true;
            }
            break;
        }
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_exposeIds;
    LateAltCopies m_lateAlt;
};

} // namespace

void ExposeIds(QWidget* window) {
    if (!window) {
        return;
    }
    ExposeId(window);
    const auto children = window->findChildren<QWidget*>();
    for (QWidget* w : children) {
        ExposeId(w);
    }
}

bool ExposeIdsFromEnvironment() {
    return qEnvironmentVariable("QTS48517_EXPOSE_IDS") == QLatin1String("1");
}

QObject* InstallAccessibility(QApplication& app, bool exposeIds) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(StateLabelFactory);
        return true;
    }();
    (void)factoryInstalled;
    auto* filter = new AccessibilityFilter(&app, exposeIds);
    app.installEventFilter(filter);
    return filter;
}

void ShowSpokenText(QLabel* label, const QString& caption, const QString& text) {
    if (label->text() != text) {
        label->setText(text);
    }
    const QString spoken = text.isEmpty() ? caption : caption + QStringLiteral(": ") + text;
    if (label->accessibleName() != spoken) {
        label->setAccessibleName(spoken); // tells the accessibility clients of the change
    }
}

} // namespace qts
