#pragma once
// A capture's description (CaptureInfo) as the timed datalog's header lines and back:
//   Interface,USB-SPI card
//   Card,Ezusb-0                      (Card,simulated for the simulated part)
//   Program,qts48517-cli 1.0
//   Registers,0000 0014 ...           (the 32 registers' raw words, row 0 first, hex)
// The JSON log carries the same facts in its first record (recordcodec).
#include "tasks/captureinfo.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qts::tasks {

using CaptureLines = std::vector<std::pair<std::string, std::string>>;

// The lines DatalogHeader writes after Start; a fact the capture does not have is left out.
CaptureLines CaptureHeaderLines(const CaptureInfo& capture);

// The capture a header's lines describe; nothing when they hold none of it (a log written
// before the capture was recorded, or by hand).
std::optional<CaptureInfo> CaptureFromHeaderLines(const CaptureLines& lines);

// The 32 raw words as one text of four-digit hex words split by spaces, and back (nothing when
// the text is not exactly 32 such words).
std::string SetupWordsText(const std::array<std::uint16_t, kRegisterCount>& words);
std::optional<std::array<std::uint16_t, kRegisterCount>> ParseSetupWords(std::string_view text);

// The card field for a capture: "simulated" for the simulated part.
inline constexpr std::string_view kSimulatedCard = "simulated";

} // namespace qts::tasks
