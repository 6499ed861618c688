#pragma once
// Paces what fast-changing controls tell screen readers. The read loop sets the output boxes and
// the inclination bars on every pass, and each change is an accessibility event of its own:
// hundreds a second, more than a screen reader takes in. It then falls behind on everything,
// also on the keys the desktop asks it about first, and Qt delivers each key only once it has
// given up waiting for the answer, after the keys that followed it: the Alt of Alt+I then
// arrives in the menu that Alt+I has opened, and closes it.
//
// While a Quiet scope is open, the text and value changes of the paced controls are held back.
// Each control then tells its latest state, as one change from what it told last: at once when
// it last told one at least a period ago, else when the period is over.
#include <QAccessible>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <vector>

class QWidget;

namespace qts {

class AccessiblePacer final : public QObject {
public:
    explicit AccessiblePacer(std::chrono::milliseconds period, QObject* parent = nullptr);
    ~AccessiblePacer() override;
    AccessiblePacer(const AccessiblePacer&) = delete;
    AccessiblePacer& operator=(const AccessiblePacer&) = delete;

    // A control whose changes are paced: a line edit (its text) or a progress bar or slider
    // (its value).
    void Pace(QWidget* control);

    // Holds back the paced controls' changes made while it is open; every other accessibility
    // event passes on as it comes. Open it only around code that does not yield (nothing
    // another part of the program does may run inside it). In nested scopes the innermost
    // one's pacer holds.
    class Quiet {
    public:
        explicit Quiet(AccessiblePacer& pacer);
        ~Quiet();
        Quiet(const Quiet&) = delete;
        Quiet& operator=(const Quiet&) = delete;

    private:
        AccessiblePacer* m_outer;                 // the pacer of the scope around, if any
        QAccessible::UpdateHandler m_outerPassOn; // where its events went on to
        QAccessible::UpdateHandler m_replaced;    // the handler this scope took the place of
    };

private:
    using Clock = std::chrono::steady_clock;
    struct Control {
        QPointer<QWidget> widget;
        QString text;  // what a line edit told last
        int value = 0; // what a bar told last
        bool held = false;
        Clock::time_point toldAt{};
    };

    static void Handle(QAccessibleEvent* event);
    static void PassOn(QAccessibleEvent* event);
    static void Send(QAccessibleEvent& event);
    bool Holds(QAccessibleEvent* event);
    void Tell(Control& control, Clock::time_point now);
    void TellDue();
    void ScheduleHeld(Clock::time_point now);

    std::chrono::milliseconds m_period;
    std::vector<Control> m_controls;
    QTimer m_timer;
};

} // namespace qts
