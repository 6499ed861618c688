#include "ui/common/accessibility.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTextEdit>
#include <QPlainTextEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QtGlobal>

namespace qts {

namespace {

QString Plain(QString text) {
    // Drop mnemonic markers and line breaks a screen reader would stumble over.
    text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text.simplified();
}

bool NamedByNeighbourLabel(const QWidget* w) {
    return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSlider*>(w) ||
           qobject_cast<const QProgressBar*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QTextEdit*>(w) ||
           qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QListWidget*>(w);
}

// A label that names a control: one whose buddy it is, else the nearest label on its left in the
// same row, else the nearest one just above it. Only labels with the same parent count.
QLabel* NamingLabel(QWidget* w) {
    QWidget* parent = w->parentWidget();
    if (!parent) {
        return nullptr;
    }
    const auto labels = parent->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    for (QLabel* l : labels) {
        if (l->buddy() == w) {
            return l;
        }
    }
    const QRect g = w->geometry();
    QLabel* best = nullptr;
    int bestDistance = 1 << 30;
    for (QLabel* l : labels) {
        if (l == w || l->text().trimmed().isEmpty() || !l->isVisibleTo(parent)) {
            continue;
        }
        const QRect lg = l->geometry();
        const int centreY = lg.center().y();
        if (centreY >= g.top() && centreY <= g.bottom() && lg.right() <= g.left() + 2) {
            const int d = g.left() - lg.right();
            if (d < bestDistance) {
                bestDistance = d;
                best = l;
            }
        }
    }
    if (best) {
        return best;
    }
    for (QLabel* l : labels) {
        if (l == w || l->text().trimmed().isEmpty() || !l->isVisibleTo(parent)) {
            continue;
        }
        const QRect lg = l->geometry();
        const bool overlapsColumn = lg.left() < g.right() && lg.right() > g.left();
        if (overlapsColumn && lg.bottom() <= g.top() + 2) {
            const int d = g.top() - lg.bottom();
            if (d < bestDistance && d < 3 * g.height() + 10) {
                bestDistance = d;
                best = l;
            }
        }
    }
    return best;
}

QString GroupTitle(const QWidget* w) {
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
        if (const auto* box = qobject_cast<const QGroupBox*>(p)) {
            return Plain(box->title());
        }
    }
    return {};
}

// Buttons, check boxes, options, captions and frames are named by Qt from their own text. Text
// boxes, bars, lists and the state labels ("OK", "New", "Running") are named here by the label
// or frame that names them.
bool IsStateLabel(const QWidget* w) {
    const QString name = w->objectName();
    return qobject_cast<const QLabel*>(w) &&
           (name.endsWith(QStringLiteral("Flag")) || name == QStringLiteral("lblLoopState"));
}

QString DerivedName(QWidget* w) {
    if (QLabel* naming = NamingLabel(w); naming && naming != w) {
        return Plain(naming->text());
    }
    return GroupTitle(w);
}

void NameOne(QWidget* w, bool exposeIds) {
    if (exposeIds && !w->objectName().isEmpty() && w->accessibleDescription() != w->objectName()) {
        w->setAccessibleDescription(w->objectName());
    }
    if (!NamedByNeighbourLabel(w) && !IsStateLabel(w)) {
        return;
    }
    if (!w->accessibleName().isEmpty() && !w->property("qtsAutoName").toBool()) {
        return; // named by the window itself
    }
    const QString name = DerivedName(w);
    if (!name.isEmpty() && name != w->accessibleName()) {
        w->setAccessibleName(name);
        w->setProperty("qtsAutoName", true);
    }
}

class AccessibilityFilter final : public QObject {
public:
    AccessibilityFilter(QObject* parent, bool exposeIds) : QObject(parent), m_exposeIds(exposeIds) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Show:
            if (auto* w = qobject_cast<QWidget*>(watched); w && w->isWindow()) {
                NameWidgets(w, m_exposeIds);
            }
            break;
        case QEvent::KeyPress:
            if (PressFocusedButton(watched, static_cast<QKeyEvent*>(event))) {
                return true;
            }
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // Enter presses the focused button everywhere, not only in dialogs (where Qt does it for
    // auto-default buttons already).
    static bool PressFocusedButton(QObject* watched, QKeyEvent* key) {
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

    bool m_exposeIds;
};

} // namespace

void NameWidgets(QWidget* window, bool exposeIds) {
    if (!window) {
        return;
    }
    NameOne(window, exposeIds);
    const auto children = window->findChildren<QWidget*>();
    for (QWidget* w : children) {
        NameOne(w, exposeIds);
    }
}

bool ExposeIdsFromEnvironment() { return qEnvironmentVariable("QTS48517_EXPOSE_IDS") == QLatin1String("1"); }

void InstallAccessibility(QApplication& app, bool exposeIds) {
    app.installEventFilter(new AccessibilityFilter(&app, exposeIds));
}

} // namespace qts
