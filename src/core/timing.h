#pragma once
// The one way the sensor handling waits. Production code gets a CalibratedDelay; tests get a
// recording double that returns at once and remembers every wait asked for.
#include <functional>

namespace qts {

// What a long action hands its waits to so that the windows stay usable meanwhile: the window
// system's events (input, repaints, requests of an accessibility client).
class EventServer {
public:
    virtual ~EventServer() = default;
    // Handles what is pending, without waiting for more.
    virtual void ServePending() = 0;
    // Waits for events for at most about `seconds` (never noticeably longer) and handles them;
    // may return as soon as one batch has been handled.
    virtual void ServeFor(double seconds) = 0;
};

class Timing {
public:
    virtual ~Timing() = default;
    // Waits ms milliseconds (10 us resolution). Never yields to the window system.
    virtual void DelayMs(float ms) = 0;

    // One slice of a long action's pause: serves the events that are pending, then waits ms
    // milliseconds while it goes on serving the events that arrive; the time spent on events
    // counts against the slice. keepGoing is asked after every batch of events: when it says
    // no, the slice ends there and this returns false. With ms = 0 it serves once and goes on.
    // This version serves once and then waits in one piece, which is all a double needs.
    virtual bool DelayServing(float ms, EventServer& events,
                              const std::function<bool()>& keepGoing) {
        events.ServePending();
        if (!keepGoing()) {
            return false;
        }
        DelayMs(ms);
        return true;
    }

    // A pause with work done in it: runs work, then waits what is left of ms milliseconds, so
    // the time the work takes counts against the pause; work that takes longer makes the pause
    // that long. This version runs the work and then waits the whole pause, which is all a
    // double needs.
    virtual void DelayWhile(float ms, const std::function<void()>& work) {
        work();
        DelayMs(ms);
    }
};

} // namespace qts
