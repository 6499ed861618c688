#include "ui/common/accessiblepacer.h"

#include <QAbstractSlider>
#include <QLineEdit>
#include <QProgressBar>

#include <algorithm>
#include <utility>

namespace qts {

namespace {
// The pacer of the innermost open scope, and where the events it does not hold go on to (the
// handler that was installed before the outermost scope; none means Qt's platform bridge).
AccessiblePacer* g_quiet = nullptr;
QAccessible::UpdateHandler g_passOn = nullptr;

bool IsChange(QAccessible::Event type) {
    switch (type) {
    case QAccessible::TextInserted:
    case QAccessible::TextRemoved:
    case QAccessible::TextUpdated:
    case QAccessible::TextCaretMoved:
    case QAccessible::ValueChanged:
        return true;
    default:
        return false;
    }
}

int ValueOf(QWidget* widget) {
    if (auto* bar = qobject_cast<QProgressBar*>(widget)) {
        return bar->value();
    }
    if (auto* slider = qobject_cast<QAbstractSlider*>(widget)) {
        return slider->value();
    }
    return 0;
}

} // namespace

AccessiblePacer::AccessiblePacer(std::chrono::milliseconds period, QObject* parent)
    : QObject(parent), m_period(period) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { TellDue(); });
}

AccessiblePacer::~AccessiblePacer() = default;

void AccessiblePacer::Pace(QWidget* control) {
    if (!control || std::any_of(m_controls.begin(), m_controls.end(),
                                [control](const Control& c) { return c.widget == control; })) {
        return;
    }
    Control paced;
    paced.widget = control;
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        paced.text = edit->text();
    } else {
        paced.value = ValueOf(control);
    }
    m_controls.push_back(std::move(paced));
}

AccessiblePacer::Quiet::Quiet(AccessiblePacer& pacer)
    : m_outer(g_quiet), m_outerPassOn(g_passOn),
      m_replaced(QAccessible::installUpdateHandler(&AccessiblePacer::Handle)) {
    if (!m_outer) {
        g_passOn = m_replaced;
    }
    g_quiet = &pacer;
}

AccessiblePacer::Quiet::~Quiet() {
    QAccessible::installUpdateHandler(m_replaced);
    g_quiet = m_outer;
    g_passOn = m_outerPassOn;
}

void AccessiblePacer::Handle(QAccessibleEvent* event) {
    if (g_quiet && g_quiet->Holds(event)) {
        return;
    }
    PassOn(event);
}

void AccessiblePacer::PassOn(QAccessibleEvent* event) {
    if (g_passOn) {
        g_passOn(event);
        return;
    }
    // A table's model change has been applied to its accessible table before any handler ran:
    // sent through again it would be applied twice, and the platform bridge takes nothing
    // more from it.
    if (event->type() == QAccessible::TableModelChanged) {
        return;
    }
    const QAccessible::UpdateHandler self = QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(self);
}

void AccessiblePacer::Send(QAccessibleEvent& event) {
    // Inside a scope the pacer's own handler would hold it again.
    if (g_quiet) {
        PassOn(&event);
    } else {
        QAccessible::updateAccessibility(&event);
    }
}

bool AccessiblePacer::Holds(QAccessibleEvent* event) {
    if (!IsChange(event->type())) {
        return false;
    }
    QObject* source = event->object();
    const auto found =
        std::find_if(m_controls.begin(), m_controls.end(),
                     [source](const Control& c) { return c.widget && c.widget.data() == source; });
    if (found == m_controls.end()) {
        return false;
    }
    found->held = true;
    ScheduleHeld(Clock::now());
    return true;
}

void AccessiblePacer::ScheduleHeld(Clock::time_point now) {
    auto next = Clock::time_point::max();
    for (Control& control : m_controls) {
        if (!control.held) {
            continue;
        }
        const Clock::time_point due = control.toldAt + m_period;
        if (due <= now) {
            Tell(control, now);
        } else {
            next = std::min(next, due);
        }
    }
    if (next == Clock::time_point::max()) {
        return;
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - now);
    if (!m_timer.isActive() || m_timer.remainingTimeAsDuration() > wait) {
        m_timer.start(wait);
    }
}

void AccessiblePacer::TellDue() {
    ScheduleHeld(Clock::now());
}

void AccessiblePacer::Tell(Control& control, Clock::time_point now) {
    control.held = false;
    control.toldAt = now;
    QWidget* widget = control.widget;
    if (!widget) {
        return;
    }
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        const QString text = edit->text();
        if (text == control.text) {
            return;
        }
        const QString before = std::exchange(control.text, text);
        // Told as Qt tells a line edit's new text: inserted into an empty box, removed when the
        // box empties, else the one replaced by the other.
        if (before.isEmpty()) {
            QAccessibleTextInsertEvent inserted(edit, 0, text);
            inserted.setCursorPosition(edit->cursorPosition());
            Send(inserted);
        } else if (text.isEmpty()) {
            QAccessibleTextRemoveEvent removed(edit, 0, before);
            removed.setCursorPosition(edit->cursorPosition());
            Send(removed);
        } else {
            QAccessibleTextUpdateEvent updated(edit, 0, before, text);
            updated.setCursorPosition(edit->cursorPosition());
            Send(updated);
        }
        return;
    }
    const int value = ValueOf(widget);
    if (value == control.value) {
        return;
    }
    control.value = value;
    QAccessibleValueChangeEvent changed(widget, value);
    Send(changed);
}

} // namespace qts
