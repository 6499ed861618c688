/*
 * Collects from a session what a log says about its origin. ReadCaptureInfo runs first and leaves
 * zeros in the words of the registers that carry a new-data flag. WithOutputWords then fills in
 * the outputs from a pass, so the setup words are complete only after both.
 */
#include "tasks/capturesource.h"

#include "core/programversion.h"
#include "protocol/registermap.h"
#include "session/session.h"
#include "tasks/captureheader.h"

namespace qts::tasks {

namespace {

std::string InterfaceName(Interface interface) {
    switch (interface) {
    case Interface::UsbCard:
        return "USB-SPI card";
    case Interface::ParallelPort:
        return "parallel port";
    case Interface::None:
        break;
    }
    return {};
}

} // namespace

CaptureInfo ReadCaptureInfo(Session& device, const std::string& program) {
    CaptureInfo capture;
    capture.interfaceName = InterfaceName(device.state().Interface);
    capture.simulated = device.simulation() != nullptr;
    capture.card = capture.simulated ? std::string(kSimulatedCard) : device.Where();
    capture.programVersion = program;
    std::array<std::uint16_t, kRegisterCount> words{};
    for (std::int16_t row = 0; row < kRegisterCount; ++row) {
        if (RegisterMap()[static_cast<std::size_t>(row)].newDataFlag) {
            continue;
        }
        const RegisterReading reading = device.regs().ReadRegister(row);
        // An early return keeps the interface, card and program; only the setup words stay unset.
        if (!reading.ok) {
            return capture;
        }
        words[static_cast<std::size_t>(row)] = static_cast<std::uint16_t>(reading.raw);
    }
    capture.setupWords = words;
    return capture;
}

CaptureInfo WithOutputWords(CaptureInfo capture, const OutputReading& pass) {
    if (capture.setupWords) {
        // The pass's words go into consecutive rows from SUPPLY_OUT, so their order must be the
        // register map's. A capture without setup words stays without them.
        for (std::size_t i = 0; i < pass.raw.size(); ++i) {
            (*capture.setupWords)[SUPPLY_OUT + i] = pass.raw[i];
        }
    }
    return capture;
}

std::string ProgramWithVersion(const std::string& name) {
    return name + " " + kProgramVersion;
}

} // namespace qts::tasks
