// Cost of one register read and of one read pass of the outputs (rows 1 to 8 and STATUS) over
// the real libusb backend, on a USB-SPI card that umockdev emulates, on the real calibrated
// delay. Each register access must wait 0.1 ms; the ratio sets the time taken against those
// mandated waits. It also counts the bus listings and device opens that 100 reads cost: the
// backend keeps the card open and lists the bus only for a card search.
#include "adapters/ezusb.h"
#include "adapters/lptspi.h"
#include "adapters/usbspi.h"
#include "core/delay.h"
#include "platform/clock.h"
#include "platform/linux/libusbdriver.h"
#include "platform/portio.h"
#include "platform/prompter.h"
#include "registers/registeraccess.h"
#include "registers/registertable.h"
#include "tests/platform/emulatedusbcard.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using Steady = std::chrono::steady_clock;

class PrintingPrompter final : public qts::Prompter {
public:
    void Message(const std::string& text, const std::string&) override {
        std::fprintf(stderr, "message: %s\n", text.c_str());
        ++messages;
    }
    bool AskYesNo(const std::string& text, const std::string& title) override {
        Message(text, title);
        return false;
    }
    int messages = 0;
};

class NoPort final : public qts::PortIo {
public:
    void vbOut(std::uint16_t, std::uint16_t) override {}
    std::uint8_t vbInp(std::uint16_t) override { return 0xFF; }
};

template <typename F> double MedianMicroseconds(int batches, int perBatch, F&& run) {
    std::vector<double> us;
    for (int b = 0; b < batches; ++b) {
        const auto t0 = Steady::now();
        for (int i = 0; i < perBatch; ++i) {
            run();
        }
        us.push_back(std::chrono::duration<double, std::micro>(Steady::now() - t0).count() /
                     perBatch);
    }
    std::sort(us.begin(), us.end());
    return us[us.size() / 2];
}

} // namespace

int main() {
    const char* preload = std::getenv("LD_PRELOAD");
    if (!preload || !std::strstr(preload, "libumockdev-preload")) {
        std::fprintf(stderr, "run under umockdev-wrapper\n");
        return 1;
    }
    qts::MonotonicClock clock;
    qts::BusyLoopRunner loops;
    qts::CalibratedDelay delay(clock, loops, false);
    delay.CalibrateDelay();

    qts::test::Testbed bed;
    qts::test::EmulatedCardSpec spec;
    spec.vendorId = qts::kCardVendorId;
    spec.productId = qts::kProductFifo4;
    qts::test::EmulatedUsbCard card(bed, spec);
    qts::LibUsbEzUsbDriver driver(qts::kCardVendorId);

    PrintingPrompter prompter;
    NoPort port;
    qts::AppState state;
    qts::ResetStartValues(state);
    state.Interface = 2;
    qts::LptSpi lpt(state, delay, port);
    qts::EzUsb ezusb(state, driver, prompter);
    qts::UsbSpiDrivers usb(state, ezusb, prompter);
    qts::RegisterAccess regs(state, delay, lpt, usb);
    ezusb.FindUsbCards();
    if (!state.SelectedCard.Present) {
        std::fprintf(stderr, "the emulated card was not found\n");
        return 1;
    }

    auto read = [&] { regs.ReadRegister(qts::XINCL_OUT); };
    auto pass = [&] {
        for (std::int16_t r = 1; r <= 8; ++r) {
            regs.ReadRegister(r);
        }
        regs.ReadRegister(qts::STATUS);
    };
    for (int i = 0; i < 50; ++i) {
        read();
    }
    constexpr int kBatches = 21;
    const double readUs = MedianMicroseconds(kBatches, 100, read);
    const double passUs = MedianMicroseconds(kBatches, 20, pass);

    const qts::UsbActivity before = driver.Activity();
    for (int i = 0; i < 100; ++i) {
        read();
    }
    const qts::UsbActivity after = driver.Activity();
    const int listings = after.busListings - before.busListings;
    const int opens = after.deviceOpens - before.deviceOpens;

    constexpr double kGoal = 1.5;
    const double readRatio = readUs / 100.0; // one 0.1 ms wait
    const double passRatio = passUs / 900.0; // nine of them
    std::printf("libusb backend, emulated card; median of %d batches\n", kBatches);
    std::printf("%-22s %10s %10s %8s %6s %4s\n", "measure", "took us", "waits us", "ratio", "goal",
                "ok");
    std::printf("%-22s %10.1f %10.1f %8.3f %6.2f %4s\n", "one register read", readUs, 100.0,
                readRatio, kGoal, readRatio <= kGoal ? "yes" : "NO");
    std::printf("%-22s %10.1f %10.1f %8.3f %6.2f %4s\n", "one read pass (9)", passUs, 900.0,
                passRatio, kGoal, passRatio <= kGoal ? "yes" : "NO");
    std::printf("\nper 100 reads: %d bus listings (goal 0), %d device opens\n", listings, opens);
    if (prompter.messages != 0 || !state.SelectedCard.Present) {
        std::fprintf(stderr, "the card failed during the run\n");
        return 1;
    }
    return readRatio <= kGoal && passRatio <= kGoal && listings == 0 ? 0 : 2;
}
