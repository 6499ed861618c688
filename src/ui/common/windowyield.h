#pragma once
// How a long action (read loop, sleep countdown, card transfer loop, the output read) yields to
// the window system.
#include <chrono>

namespace qts {

struct YieldBounds {
    // With an accessibility client on the bus, the yield waits this long after each event for
    // the client's next request: a client asks one question at a time (a screen reader walking
    // the window asks hundreds), and each would otherwise wait for the next yield.
    std::chrono::microseconds requestGap{3000};
    // The most one yield spends, so the long action keeps its pace.
    std::chrono::microseconds budget{30000};
};

// Runs what is pending (input, timers, repaints); with an accessibility client, also the
// requests it keeps sending, until it pauses for the gap or the budget is spent.
void YieldToWindowSystem(const YieldBounds& bounds = {});

} // namespace qts
