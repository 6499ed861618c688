#include "protocol/channels.h"

#include <cmath>

namespace qts {

namespace {

// Decimals whose step is at most a tenth of one count: distinct counts stay distinct and the
// count is recovered exactly from the text.
constexpr int DecimalsFor(double scale) {
    double step = scale < 0 ? -scale : scale;
    int decimals = 1;
    while (step < 1.0 && decimals < 12) {
        step *= 10.0;
        ++decimals;
    }
    return decimals;
}

constexpr std::string_view kDegree = "\xc2\xb0";
constexpr std::string_view kCelsius = "\xc2\xb0"
                                      "C";

OutputChannel Output(std::int16_t row, std::string_view unit, std::string_view quantity) {
    const RegisterDef& def = RegisterMap()[static_cast<std::size_t>(row)];
    return {row,      def.name,        unit,
            quantity, def.newDataFlag, DecimalsFor(static_cast<double>(def.scale))};
}

} // namespace

const std::array<OutputChannel, kOutputCount>& OutputChannels() {
    static const std::array<OutputChannel, kOutputCount> channels{{
        Output(SUPPLY_OUT, "V", "Voltage"),
        Output(XACCL_OUT, "g", "Acceleration"),
        Output(YACCL_OUT, "g", "Acceleration"),
        Output(AUX_ADC, "V", "Voltage"),
        Output(TEMP_OUT, kCelsius, "Temperature"),
        Output(XINCL_OUT, kDegree, "Inclination"),
        Output(YINCL_OUT, kDegree, "Inclination"),
        Output(ROT_OUT, kDegree, "Rotation"),
    }};
    return channels;
}

const OutputChannel* ChannelOfRow(std::int16_t row) {
    if (row < SUPPLY_OUT || row > ROT_OUT) {
        return nullptr;
    }
    return &OutputChannels()[static_cast<std::size_t>(row - SUPPLY_OUT)];
}

std::optional<std::size_t> ChannelIndex(std::string_view name) {
    const RegisterDef* def = FindRegister(name);
    if (def == nullptr || ChannelOfRow(def->index) == nullptr) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(def->index - SUPPLY_OUT);
}

std::string_view UnitOf(std::int16_t row) {
    const OutputChannel* channel = ChannelOfRow(row);
    return channel != nullptr ? channel->unit : std::string_view{};
}

double AtResolution(std::int16_t row, double value) {
    if (row < 0 || row >= kRegisterCount || !std::isfinite(value)) {
        return value;
    }
    const float scale = RegisterMap()[static_cast<std::size_t>(row)].scale;
    if (scale == 0.0f || scale == 1.0f) {
        return value; // counts, codes and fields: whole numbers already
    }
    const double decimals = std::pow(10.0, DecimalsFor(static_cast<double>(scale)));
    return std::round(value * decimals) / decimals;
}

std::array<double, kOutputCount> AtResolution(const std::array<double, kOutputCount>& values) {
    std::array<double, kOutputCount> rounded{};
    for (std::size_t i = 0; i < kOutputCount; ++i) {
        rounded[i] = AtResolution(OutputChannels()[i].row, values[i]);
    }
    return rounded;
}

} // namespace qts
