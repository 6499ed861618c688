#pragma once
// One pass over the eight output registers as the main window shows it: when it was taken, the
// scaled values of rows 1 to 8 and the summary flags and status that the datalog records with it.
#include <array>
#include <cstdint>

namespace qts {

struct OutputReading {
    double seconds = 0.0;           // monotonic time of the read
    std::array<double, 8> values{}; // SUPPLY_OUT .. ROT_OUT, engineering units
    bool newData = false;           // at least one read carried the new-data bit
    bool alarm = false;             // at least one read carried the error/alarm bit
    std::int32_t status = 0;        // STATUS read after the outputs
};

} // namespace qts
