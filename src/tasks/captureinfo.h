#pragma once
// Where a capture's readings came from, as its log records it, so a report states it from the
// file and never guesses: the interface and card, whether the part was simulated, the program that
// wrote the log, and the part's setup at the start.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "protocol/registermap.h"

namespace qts::tasks {

struct CaptureInfo {
    std::string interfaceName; // "USB-SPI card", "parallel port"; empty when the log does not say
    std::string card;          // the card as the tool names it; "simulated" for the simulated part
    bool simulated = false;
    std::string programVersion; // of the program that wrote the log
    // The 32 registers' raw words read at the start, or the setup file written beside the log
    // (its name as the header gives it); neither when the setup was not recorded.
    std::optional<std::array<std::uint16_t, kRegisterCount>> setupWords;
    std::string setupFile;
};

} // namespace qts::tasks
