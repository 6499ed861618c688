#pragma once
// The errors a real part has beyond its noise: an offset, a scale-factor error, a coupling from
// the other axis, a small bow (non-linearity), a hysteresis and a scale change with temperature
// per axis, and the step response of the averaging (a rolling mean over 2^AVG_CNT samples).
// Off by default, so the simulated part reads its board exactly; TypicalPartErrors() gives the
// documented values (src/sim/README.md) a characterisation run recovers.
#include <string>

namespace qts::sim {

struct AxisErrors {
    double offset = 0.0;      // in the output's unit (degrees, g)
    double scaleError = 0.0;  // fraction: 0.004 reads 0.4 % too much
    double crossAxis = 0.0;   // fraction of the other axis's reading added to this one
    double bow = 0.0;         // in the output's unit at +-90 degrees: bow * (tilt / 90)^2
    double hysteresis = 0.0;  // degrees: the reading lags the board by half of it each way
    double scaleTempco = 0.0; // fraction per degree C away from 25 C
};

struct PartErrors {
    AxisErrors xIncl, yIncl; // degrees
    AxisErrors xAccl, yAccl; // g
    // A step of the board reaches the outputs as a ramp over 2^AVG_CNT samples.
    bool averagingResponse = false;
};

// No error at all: the board read exactly (apart from noise), at once.
inline PartErrors NoPartErrors() {
    return {};
}
// A plausible part's errors, as the simulator's README lists them.
PartErrors TypicalPartErrors();

// "typical" or "none"; false for anything else.
bool PartErrorsNamed(const std::string& name, PartErrors& errors);

} // namespace qts::sim
