#pragma once
#include <atomic>
#include <cstdint>

namespace qts {

// Closing the console window, logging off, shutting down, Ctrl+C and Ctrl+Break end the program
// the way its close box does. The system calls the handler on a thread of its own, so the
// handler only signals RequestEvent(); the program's own thread waits on that event, runs its
// exit sequence and then calls ExitDone(). For a close, log-off or shutdown the handler waits
// for ExitDone() (up to exitWaitMs), because the system ends the process as soon as it returns.
class ConsoleExit {
public:
    // The system gives a closed console about five seconds before it ends the process.
    static constexpr std::uint32_t kDefaultExitWaitMs = 4500;

    // Only one at a time: the handler reaches it through one pointer.
    explicit ConsoleExit(std::uint32_t exitWaitMs = kDefaultExitWaitMs);
    ~ConsoleExit();
    ConsoleExit(const ConsoleExit&) = delete;
    ConsoleExit& operator=(const ConsoleExit&) = delete;

    bool Installed() const { return m_installed; }
    // A manual-reset event handle, set once an end has been asked for.
    void* RequestEvent() const { return m_request; }
    bool Requested() const;
    // The exit sequence has run; a waiting handler may return now.
    void ExitDone();

    // One console control event as the system delivers it: true when it is taken care of here.
    bool HandleControlEvent(std::uint32_t event);

private:
    std::uint32_t m_exitWaitMs;
    void* m_request = nullptr;
    void* m_done = nullptr;
    bool m_installed = false;
    std::atomic<int> m_handlersRunning{0};
};

} // namespace qts
