#pragma once
// How a long action (read loop, sleep countdown, card transfer loop, the output read) yields to
// the window system.
#include "core/timing.h"

#include <chrono>

class QWidget;

namespace qts {

// Runs what is pending (input, timers, repaints, requests of an accessibility client) once.
void YieldToWindowSystem();

// Paints what is marked for painting in the window that holds `widget` now, and nothing else:
// no input, timer or request is served, so it may run where a yield may not (in the pause
// between two register reads). The yield that follows finds that much less to paint.
void PaintMarkedNow(QWidget& widget);

// The window system's events for the waits of a long action (Timing::DelayServing): while a
// slice waits, the thread sleeps in the event loop and wakes for each event, so input, repaints
// and an accessibility client's requests (which come one after the other, each as the client
// gets the answer to the last) are served as they arrive.
//
// A loop at delay 0 asks for a round of pending events many times a millisecond (ten slices a
// pass), and a full round costs as much as a register read because it polls the display's and
// the accessibility bus's connections. Within kServeAgainSeconds of the last full round a round
// delivers only what the program posted itself (queued calls, repaints); what comes in from
// outside waits for the next full round, at most that long, which nobody at the window or a
// screen reader can tell.
class WindowEvents final : public EventServer {
public:
    static constexpr double kServeAgainSeconds = 1e-3;

    void ServePending() override;
    void ServeFor(double seconds) override;

private:
    bool m_served = false;
    std::chrono::steady_clock::time_point m_lastRound;
};

} // namespace qts
