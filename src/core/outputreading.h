#pragma once
// One pass over the eight output registers (SUPPLY_OUT .. ROT_OUT) and the STATUS read that ends
// it: the one value the screen, the plot, the datalog record and the tool's log all take.
// PartCommands::ReadOutputs makes it; index 0 of every array is SUPPLY_OUT, 7 is ROT_OUT.
#include "protocol/channels.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace qts {

// Kept to 128 bytes: the plot holds ten minutes of 500 passes a second in its memory budget.
struct OutputReading {
    static constexpr std::size_t kOutputs = kOutputCount;

    std::array<double, kOutputs> values{};     // engineering units
    std::array<std::uint16_t, kOutputs> raw{}; // the answer words as they came back
    std::array<bool, kOutputs> newDataFlags{}; // this output's answer carried the new-data bit
    std::array<bool, kOutputs> alarmFlags{};   // this output's answer carried the error/alarm bit
    std::array<bool, kOutputs> reached{};      // this output's read reached the part
    bool newData = false;                      // at least one output carried the new-data bit
    bool alarm = false;                        // at least one output carried the error/alarm bit
    // Every read of the pass, STATUS too, reached the part. False with no interface or a card
    // that failed: the values then come from old answers and are no reading.
    bool ok = false;
    std::int32_t status = 0;                   // STATUS read after the outputs
    double seconds = 0.0;                      // monotonic time of the pass
    std::chrono::system_clock::time_point utc; // wall-clock time of the pass
};

} // namespace qts
