#pragma once
// Book-keeping for the long actions that yield to the window system (read loop, sleep countdown,
// card transfer loop). Closing the program while one runs must not destroy what is still on the
// stack: the close asks every action to stop, and the exit runs when the last one has unwound.
#include <functional>

namespace qts {

class LongActions {
public:
    // Held by a long action for as long as it runs.
    class Scope {
    public:
        explicit Scope(LongActions& owner) : m_owner(owner) { ++m_owner.m_running; }
        ~Scope() {
            if (--m_owner.m_running == 0 && m_owner.m_closeRequested && m_owner.onAllEnded) {
                m_owner.onAllEnded();
            }
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        LongActions& m_owner;
    };

    bool Running() const { return m_running > 0; }
    // Long actions check this at every yield and end when it is set.
    bool CloseRequested() const { return m_closeRequested; }
    void RequestClose() { m_closeRequested = true; }

    // Called (once the close is requested) when the last running action has ended. It should
    // queue the exit sequence rather than run it inline.
    std::function<void()> onAllEnded;

private:
    int m_running = 0;
    bool m_closeRequested = false;
};

} // namespace qts
