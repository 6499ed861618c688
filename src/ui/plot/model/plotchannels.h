#pragma once
// The eight outputs as the plot and the analysis show them: which chart (grouped by unit) and
// which colour, and the output index of a register row. Their labels and units are the channel
// table's (protocol/channels.h).
#include "core/outputreading.h"
#include "protocol/channels.h"
#include "protocol/registermap.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace qts {

inline constexpr int kChannelCount = static_cast<int>(kOutputCount);
static_assert(OutputReading::kOutputs == kOutputCount, "a pass holds every output channel");

// The index of an output register into OutputReading::values, OutputChannels() and
// kPlotChannels.
constexpr int OutputIndex(RegisterIndex row) {
    return row - SUPPLY_OUT;
}

// TEMP_OUT is the x of every other channel's tempco.
inline constexpr int kTempChannel = OutputIndex(TEMP_OUT);

struct PlotChart {
    const char* title;
    int unitOf; // the channel whose unit the chart's axis takes: every channel on it has that unit
};

struct PlotChannelInfo {
    int chart;    // index into kPlotCharts
    unsigned rgb; // 0xRRGGBB
};

inline constexpr std::array<PlotChart, 4> kPlotCharts = {{
    {"Acceleration", OutputIndex(XACCL_OUT)},
    {"Inclination and rotation", OutputIndex(XINCL_OUT)},
    {"Voltage", OutputIndex(SUPPLY_OUT)},
    {"Temperature", OutputIndex(TEMP_OUT)},
}};

// In register order, SUPPLY_OUT first: index c is row c + 1.
inline constexpr std::array<PlotChannelInfo, kChannelCount> kPlotChannels = {{
    {2, 0xd62728}, // SUPPLY_OUT
    {0, 0x1f77b4}, // XACCL_OUT
    {0, 0xff7f0e}, // YACCL_OUT
    {2, 0x2ca02c}, // AUX_ADC
    {3, 0x9467bd}, // TEMP_OUT
    {1, 0x1f77b4}, // XINCL_OUT
    {1, 0xff7f0e}, // YINCL_OUT
    {1, 0x2ca02c}, // ROT_OUT
}};

// The register's label.
inline std::string_view ChannelLabel(int channel) {
    return OutputChannels()[static_cast<std::size_t>(channel)].name;
}

// UTF-8.
inline std::string_view ChannelUnit(int channel) {
    return OutputChannels()[static_cast<std::size_t>(channel)].unit;
}

inline std::string_view ChartUnit(const PlotChart& chart) {
    return ChannelUnit(chart.unitOf);
}

} // namespace qts
