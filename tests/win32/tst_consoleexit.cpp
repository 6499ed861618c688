// The console's end events: Ctrl+C and Ctrl+Break only ask for the end; a console close, a
// log-off and a shutdown keep the process alive until the program has run its exit sequence.
#define DOCTEST_CONFIG_IMPLEMENT_WITH_MAIN
#include "platform/win32/consoleexit.h"

#include <doctest/doctest.h>
#include <windows.h>

#include <atomic>
#include <thread>

using namespace qts;

namespace {
// Far beyond any wait a test makes, so the handler's own limit never decides a result.
constexpr std::uint32_t kNoLimitMs = 600000;
constexpr DWORD kTestWaitMs = 30000;
} // namespace

TEST_CASE("one handler at a time") {
    ConsoleExit first(kNoLimitMs);
    CHECK(first.Installed());
    ConsoleExit second(kNoLimitMs);
    CHECK_FALSE(second.Installed());
}

TEST_CASE("Ctrl+C and Ctrl+Break ask for the end and return at once") {
    for (const DWORD event : {DWORD{CTRL_C_EVENT}, DWORD{CTRL_BREAK_EVENT}}) {
        CAPTURE(event);
        ConsoleExit exit(kNoLimitMs);
        CHECK_FALSE(exit.Requested());
        CHECK(exit.HandleControlEvent(event));
        CHECK(exit.Requested());
    }
}

TEST_CASE("close, log-off and shutdown wait for the exit sequence") {
    for (const DWORD event :
         {DWORD{CTRL_CLOSE_EVENT}, DWORD{CTRL_LOGOFF_EVENT}, DWORD{CTRL_SHUTDOWN_EVENT}}) {
        CAPTURE(event);
        ConsoleExit exit(kNoLimitMs);
        std::atomic<bool> returned{false};
        bool handled = false;
        std::thread system([&] {
            handled = exit.HandleControlEvent(event);
            returned = true;
        });
        REQUIRE(WaitForSingleObject(static_cast<HANDLE>(exit.RequestEvent()), kTestWaitMs) ==
                WAIT_OBJECT_0);
        // The system would end the process once the handler returns: not before the save.
        CHECK_FALSE(returned.load());
        exit.ExitDone();
        system.join();
        CHECK(returned.load());
        CHECK(handled);
    }
}

TEST_CASE("an end that nobody finishes still lets the system go on") {
    ConsoleExit exit(0); // no wait: the handler returns although ExitDone never comes
    CHECK(exit.HandleControlEvent(CTRL_CLOSE_EVENT));
    CHECK(exit.Requested());
}

TEST_CASE("other events are left to the next handler") {
    ConsoleExit exit(kNoLimitMs);
    CHECK_FALSE(exit.HandleControlEvent(99));
    CHECK_FALSE(exit.Requested());
}

TEST_CASE("a real Ctrl+Break reaches the handler") {
    ConsoleExit exit(kNoLimitMs);
    REQUIRE(exit.Installed());
    // Without a console (as under some test runners) the system has nothing to send.
    if (!GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0)) {
        MESSAGE("no console to send Ctrl+Break to");
        return;
    }
    CHECK(WaitForSingleObject(static_cast<HANDLE>(exit.RequestEvent()), kTestWaitMs) ==
          WAIT_OBJECT_0);
}
