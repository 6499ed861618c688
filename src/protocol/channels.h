#pragma once
// The part's eight outputs as channels: the one table the plot, the analysis, the tool, the
// Python module, MQTT and the report name them from. The main window and the classic datalog
// keep the captions and units of the register map ("G", "dgr"); every other surface spells a
// unit as this table does.
#include "protocol/registermap.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qts {

// SUPPLY_OUT .. ROT_OUT, the registers one pass reads before STATUS.
inline constexpr std::size_t kOutputCount = ROT_OUT - SUPPLY_OUT + 1;

struct OutputChannel {
    std::int16_t row;          // the register
    std::string_view name;     // its label: "XINCL_OUT"
    std::string_view unit;     // "g", "\u00b0", "\u00b0C", "V"
    std::string_view quantity; // what the unit measures: "Acceleration", ...
    bool newDataFlag;          // its answers carry the new-data bit
    int readingDecimals;       // decimals that keep one count apart from the next
};

// SUPPLY_OUT .. ROT_OUT, in register order: index i is row SUPPLY_OUT + i.
const std::array<OutputChannel, kOutputCount>& OutputChannels();

// The channel of an output register; nothing for any other register.
const OutputChannel* ChannelOfRow(std::int16_t row);
// The index of a channel by its label (any case); nothing when no output has it.
std::optional<std::size_t> ChannelIndex(std::string_view name);

// The unit a register's scaled value is given in on the newer surfaces; empty where it has none.
std::string_view UnitOf(std::int16_t row);

// A register's scaled value rounded to the decimals its count's resolution needs (12.5, not
// 12.500000186264515): the value is the same count, written without float's tail.
double AtResolution(std::int16_t row, double value);
// The eight outputs of a pass, each at its resolution.
std::array<double, kOutputCount> AtResolution(const std::array<double, kOutputCount>& values);

} // namespace qts
