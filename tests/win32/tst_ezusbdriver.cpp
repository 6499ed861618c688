// The card driver's Win32 calls: no card means no device file, and the search says so; a
// request on a handle that is no driver's fails.
#define DOCTEST_CONFIG_IMPLEMENT_WITH_MAIN
#include "adapters/ezusb.h"
#include "core/appstate.h"
#include "platform/win32/win32ezusbdriver.h"
#include "tests/support/doubles.h"

#include <doctest/doctest.h>
#include <windows.h>

#include <array>
#include <string>

using namespace qts;
using qts::test::ScriptedPrompter;

TEST_CASE("no card: every device file fails to open") {
    Win32EzUsbDriver driver;
    for (const char* name : {"Ezusb-0", "Ezusb-1", "Ezusb-2", "Ezusb-3"}) {
        CAPTURE(name);
        CHECK(driver.Open(name) == 0);
    }
}

TEST_CASE("no card: the search shows its message and selects nothing") {
    AppState state;
    ScriptedPrompter prompter;
    Win32EzUsbDriver driver;
    EzUsb ezusb(state, driver, prompter);
    ezusb.FindUsbCards();
    CHECK(prompter.texts() ==
          std::vector<std::string>{"No USB Buffers Found, Please Verify Setup and Restart"});
    CHECK(state.SelectedCardIndex == -1);
    CHECK_FALSE(state.SelectedCard.Present);
    CHECK(state.UsbCardCount == 0);
}

TEST_CASE("a request on a handle that is no driver's fails") {
    char path[MAX_PATH] = {};
    REQUIRE(GetModuleFileNameA(nullptr, path, MAX_PATH) > 0);
    // A real handle, but to a plain file, which answers no driver request.
    const HANDLE file =
        CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    REQUIRE(file != INVALID_HANDLE_VALUE);

    struct Case {
        const char* what;
        DeviceHandle handle;
    };
    const Case cases[] = {
        {"no handle", 0},
        {"a file", reinterpret_cast<DeviceHandle>(file)},
        {"a handle value never opened", 0x7FFFFFF0},
    };
    Win32EzUsbDriver driver;
    for (const Case& c : cases) {
        CAPTURE(c.what);
        std::array<unsigned char, kPipeTableSize> table{};
        std::uint32_t returned = 12345;
        CHECK_FALSE(driver.IoControl(c.handle, kIoctlGetPipeInfo, table.data(), table.size(),
                                     table.data(), table.size(), returned));
        CHECK(returned == 0);
    }
    CloseHandle(file);
}
