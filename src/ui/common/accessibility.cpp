#include "ui/common/accessibility.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QAbstractSlider>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSpinBox>
#include <QTextEdit>
#include <QtGlobal>

#include <algorithm>
#include <vector>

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

QLabel* SiblingLabel(const QWidget* w, const QString& name) {
    QWidget* parent = w->parentWidget();
    return parent ? parent->findChild<QLabel*>(name, Qt::FindDirectChildrenOnly) : nullptr;
}

// Buttons, check boxes, options, captions and frames are named by Qt from their own text. Text
// boxes, bars, lists and the state labels ("OK", "New", "Running") are named here by the label
// or frame that names them. A state label is a flag, the loop state, or a label with a caption
// label of its own ("lblSTFail" beside "lblSTFailCaption").
bool IsStateLabel(const QWidget* w) {
    if (!qobject_cast<const QLabel*>(w)) {
        return false;
    }
    const QString name = w->objectName();
    return name.endsWith(QStringLiteral("Flag")) || name == QStringLiteral("lblLoopState") ||
           (!name.isEmpty() && SiblingLabel(w, name + QStringLiteral("Caption")));
}

QString CaptionOf(const QWidget* w) {
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
        return Plain(label->text());
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
        return Plain(button->text());
    }
    return {};
}

bool Names(const QWidget* candidate, const QWidget* parent) {
    return !CaptionOf(candidate).isEmpty() && candidate->isVisibleTo(parent);
}

// The widget whose caption names a control: the label whose buddy it is, its caption label,
// else the nearest label on its left in the same row (for a text box also a button there: "Read
// (Hex)" beside the box it fills), else the nearest label just above it with no other control in
// between. Only widgets with the same parent count.
QWidget* NamingWidget(QWidget* w) {
    QWidget* parent = w->parentWidget();
    if (!parent) {
        return nullptr;
    }
    const auto siblings = parent->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* s : siblings) {
        if (const auto* l = qobject_cast<QLabel*>(s); l && l->buddy() == w) {
            return s;
        }
    }
    if (!w->objectName().isEmpty()) {
        if (QLabel* caption = SiblingLabel(w, w->objectName() + QStringLiteral("Caption"))) {
            return caption;
        }
    }
    const bool buttonsName = qobject_cast<QLineEdit*>(w) != nullptr;
    const QRect g = w->geometry();
    QWidget* best = nullptr;
    int bestDistance = 1 << 30;
    for (QWidget* s : siblings) {
        const bool candidate = qobject_cast<QLabel*>(s) ||
                               (buttonsName && qobject_cast<QPushButton*>(s));
        if (s == w || !candidate || !Names(s, parent)) {
            continue;
        }
        const QRect sg = s->geometry();
        const int centreY = sg.center().y();
        if (centreY >= g.top() && centreY <= g.bottom() && sg.right() <= g.left() + 2) {
            const int d = g.left() - sg.right();
            if (d < bestDistance) {
                bestDistance = d;
                best = s;
            }
        }
    }
    if (best) {
        return best;
    }
    const auto overlapsColumn = [&g](const QRect& r) {
        return r.left() < g.right() && r.right() > g.left();
    };
    for (QWidget* s : siblings) {
        if (s == w || !qobject_cast<QLabel*>(s) || !Names(s, parent)) {
            continue;
        }
        const QRect lg = s->geometry();
        if (!overlapsColumn(lg) || lg.bottom() > g.top() + 2) {
            continue;
        }
        const int d = g.top() - lg.bottom();
        if (d >= bestDistance || d >= 3 * g.height() + 10) {
            continue;
        }
        // A label above another control names that one ("Alm_Mag1" over its hex box, not the
        // units box below it).
        const bool blocked = std::any_of(siblings.begin(), siblings.end(), [&](QWidget* o) {
            if (o == w || o == s || qobject_cast<QLabel*>(o) || !o->isVisibleTo(parent)) {
                return false;
            }
            const QRect og = o->geometry();
            return overlapsColumn(og) && og.top() >= lg.bottom() && og.bottom() <= g.top();
        });
        if (!blocked) {
            bestDistance = d;
            best = s;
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

// A state label is named by the label beside it ("Power Supply Low"); its own text ("OK",
// "Alarm", "Stopped") stays readable as its text, which is what a screen reader reads out after
// the name.
class StateLabelAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit StateLabelAccessible(QLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}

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

// Makes a naming label the control's buddy, which is what tells a screen reader on Linux which
// label belongs to which control (combo boxes are spoken by their current entry and their
// label). Labels with an ampersand are left alone: a buddy would turn it into a mnemonic.
void RelateLabel(QWidget* naming, QWidget* w) {
    auto* label = qobject_cast<QLabel*>(naming);
    if (label && !label->buddy() && !label->text().contains(QLatin1Char('&')) &&
        !IsStateLabel(label)) {
        label->setBuddy(w);
    }
}

void NameOne(QWidget* w, bool exposeIds) {
    if (exposeIds && !w->objectName().isEmpty() && w->accessibleDescription() != w->objectName()) {
        w->setAccessibleDescription(w->objectName());
    }
    if (!NamedByNeighbourLabel(w) && !IsStateLabel(w)) {
        return;
    }
    QWidget* naming = NamingWidget(w);
    if (naming) {
        RelateLabel(naming, w);
    }
    if (!w->accessibleName().isEmpty() && !w->property("qtsAutoName").toBool()) {
        return; // named by the window itself
    }
    const QString name = naming ? CaptionOf(naming) : GroupTitle(w);
    if (!name.isEmpty() && name != w->accessibleName()) {
        w->setAccessibleName(name);
        w->setProperty("qtsAutoName", true);
    }
}

// A two-state button's caption is its state ("Disabled", "DIO-0"); the label beside or above
// it says what the state is of, so it becomes the button's label.
void RelateButton(QPushButton* button) {
    if (QWidget* naming = NamingWidget(button)) {
        RelateLabel(naming, button);
    }
}

// ---------------------------------------------------------------------------------------------
// Tab order

bool TakesFocus(const QWidget* w) { return w->focusPolicy() != Qt::NoFocus; }

bool HoldsFocusable(const QWidget* w, const QWidget* window) {
    if (w->isWindow() || !w->isVisibleTo(window)) {
        return false;
    }
    if (TakesFocus(w)) {
        return true;
    }
    const auto children = w->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    return std::any_of(children.begin(), children.end(),
                       [window](const QWidget* c) { return HoldsFocusable(c, window); });
}

struct Placed {
    QWidget* widget;
    QRect rect; // in the parent's coordinates
};

struct Cut {
    int size = -1; // the empty band between the two groups, -1 when they cannot be parted
    int at = 0;    // widgets that start before this go first
};

// The widest empty band between widgets across one axis (rows: vertical positions).
Cut WidestGap(const std::vector<Placed>& items, bool rows) {
    std::vector<std::pair<int, int>> spans;
    for (const Placed& p : items) {
        spans.emplace_back(rows ? p.rect.top() : p.rect.left(),
                           rows ? p.rect.top() + p.rect.height() : p.rect.left() + p.rect.width());
    }
    std::sort(spans.begin(), spans.end());
    Cut best;
    int end = spans.front().second;
    for (std::size_t i = 1; i < spans.size(); ++i) {
        const int gap = spans[i].first - end;
        if (gap >= 0 && gap > best.size) {
            best = {gap, spans[i].first};
        }
        end = std::max(end, spans[i].second);
    }
    return best;
}

void Collect(QWidget* container, const QWidget* window, std::vector<QWidget*>& out);

// Reading order of sibling widgets: part them along the widest empty band, rows before columns
// unless the columns stand clearly apart (two blocks of sixteen words side by side), and read
// each part in turn.
void ReadInOrder(std::vector<Placed> items, const QWidget* window, std::vector<QWidget*>& out) {
    if (items.empty()) {
        return;
    }
    if (items.size() == 1) {
        QWidget* w = items.front().widget;
        if (TakesFocus(w)) {
            out.push_back(w);
        } else {
            Collect(w, window, out);
        }
        return;
    }
    const Cut rows = WidestGap(items, true);
    const Cut columns = WidestGap(items, false);
    const bool byColumns =
        columns.size >= 0 && (rows.size < 0 || columns.size > 2 * rows.size + 8);
    if (!byColumns && rows.size < 0) {
        // Nothing parts them cleanly: top to bottom, then left to right.
        std::stable_sort(items.begin(), items.end(), [](const Placed& a, const Placed& b) {
            return a.rect.top() != b.rect.top() ? a.rect.top() < b.rect.top()
                                                : a.rect.left() < b.rect.left();
        });
        for (const Placed& p : items) {
            ReadInOrder({p}, window, out);
        }
        return;
    }
    const Cut cut = byColumns ? columns : rows;
    std::vector<Placed> first;
    std::vector<Placed> second;
    for (const Placed& p : items) {
        const int start = byColumns ? p.rect.left() : p.rect.top();
        (start < cut.at ? first : second).push_back(p);
    }
    ReadInOrder(std::move(first), window, out);
    ReadInOrder(std::move(second), window, out);
}

void Collect(QWidget* container, const QWidget* window, std::vector<QWidget*>& out) {
    std::vector<Placed> items;
    const auto children = container->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* c : children) {
        if (HoldsFocusable(c, window)) {
            items.push_back({c, c->geometry()});
        }
    }
    ReadInOrder(std::move(items), window, out);
}

// The program's own scroll bars (not the ones inside text and list boxes) are settings: the Tab
// key reaches them and the arrow keys move them. A click still leaves the focus where it was.
void LetTabReachScrollBars(QWidget* window) {
    const auto bars = window->findChildren<QScrollBar*>();
    for (QScrollBar* bar : bars) {
        const QString name = bar->objectName();
        if (!name.isEmpty() && !name.startsWith(QStringLiteral("qt_")) &&
            bar->focusPolicy() == Qt::NoFocus) {
            bar->setFocusPolicy(Qt::TabFocus);
        }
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
    QMenuBar* bar = main ? main->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly)
                         : nullptr;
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
    case Qt::Key_Up: towards = vertical ? 1 : 0; break;
    case Qt::Key_Down: towards = vertical ? -1 : 0; break;
    case Qt::Key_Right: towards = vertical ? 0 : 1; break;
    case Qt::Key_Left: towards = vertical ? 0 : -1; break;
    case Qt::Key_PageUp: towards = 1; page = true; break;
    case Qt::Key_PageDown: towards = -1; page = true; break;
    default: break;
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

class AccessibilityFilter final : public QObject {
public:
    AccessibilityFilter(QObject* parent, bool exposeIds) : QObject(parent), m_exposeIds(exposeIds) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Show:
            if (auto* w = qobject_cast<QWidget*>(watched)) {
                if (w->isWindow()) {
                    NameWidgets(w, m_exposeIds);
                    if (!w->property("qtsTabsOrdered").toBool()) {
                        w->setProperty("qtsTabsOrdered", true);
                        OrderTabs(w);
                    }
                } else {
                    NameOne(w, m_exposeIds); // also a control added after its window was shown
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
    // Buttons last, so that a label beside both a text box and a button stays the text box's.
    for (QPushButton* b : window->findChildren<QPushButton*>()) {
        RelateButton(b);
    }
}

void OrderTabs(QWidget* window) {
    if (!window) {
        return;
    }
    LetTabReachScrollBars(window);
    std::vector<QWidget*> order;
    Collect(window, window, order);
    for (std::size_t i = 1; i < order.size(); ++i) {
        QWidget::setTabOrder(order[i - 1], order[i]);
    }
}

bool ExposeIdsFromEnvironment() { return qEnvironmentVariable("QTS48517_EXPOSE_IDS") == QLatin1String("1"); }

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

} // namespace qts
