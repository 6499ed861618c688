#pragma once
// The eight outputs as the plot shows them: which chart (grouped by unit) and which colour.
#include <array>

namespace qts {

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

// In register order, SUPPLY_OUT first: index c is Regval(c + 1).
inline constexpr std::array<PlotChannelInfo, 8> kPlotChannels = {{
    {"SUPPLY_OUT", 2, 0xd62728},
    {"XACCL_OUT", 0, 0x1f77b4},
    {"YACCL_OUT", 0, 0xff7f0e},
    {"AUX_ADC", 2, 0x2ca02c},
    {"TEMP_OUT", 3, 0x9467bd},
    {"XINCL_OUT", 1, 0x1f77b4},
    {"YINCL_OUT", 1, 0xff7f0e},
    {"ROT_OUT", 1, 0x2ca02c},
}};

} // namespace qts
