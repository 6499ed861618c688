#pragma once
// The eight outputs as the plot and the analysis show them: which chart (grouped by unit) and
// which colour, and the output index of a register row.
#include "core/outputreading.h"
#include "protocol/registermap.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace qts {

inline constexpr int kChannelCount = static_cast<int>(OutputReading::kOutputs);

// The index of an output register into OutputReading::values and kPlotChannels.
constexpr int OutputIndex(RegisterIndex row) {
    return row - SUPPLY_OUT;
}

// TEMP_OUT is the x of every other channel's tempco.
inline constexpr int kTempChannel = OutputIndex(TEMP_OUT);

struct PlotChart {
    const char* title;
    const char* unit;
};

struct PlotChannelInfo {
    const char* label; // the register's label
    int chart;         // index into kPlotCharts
    unsigned rgb;      // 0xRRGGBB
};

inline constexpr std::array<PlotChart, 4> kPlotCharts = {{
    {"Acceleration", "g"},
    {"Inclination and rotation", "\xc2\xb0"},
    {"Voltage", "V"},
    {"Temperature", "\xc2\xb0"
                    "C"},
}};

// In register order, SUPPLY_OUT first: index c is row c + 1.
inline constexpr std::array<PlotChannelInfo, kChannelCount> kPlotChannels = {{
    {"SUPPLY_OUT", 2, 0xd62728},
    {"XACCL_OUT", 0, 0x1f77b4},
    {"YACCL_OUT", 0, 0xff7f0e},
    {"AUX_ADC", 2, 0x2ca02c},
    {"TEMP_OUT", 3, 0x9467bd},
    {"XINCL_OUT", 1, 0x1f77b4},
    {"YINCL_OUT", 1, 0xff7f0e},
    {"ROT_OUT", 1, 0x2ca02c},
}};

inline std::string_view ChannelLabel(int channel) {
    return kPlotChannels[static_cast<std::size_t>(channel)].label;
}

// UTF-8.
inline std::string_view ChannelUnit(int channel) {
    const int chart = kPlotChannels[static_cast<std::size_t>(channel)].chart;
    return kPlotCharts[static_cast<std::size_t>(chart)].unit;
}

} // namespace qts
