#pragma once
// The ways a hand can move the simulated board about where it was put: each preset is a change
// of attitude over the time since it was chosen.
#include <string_view>

namespace qts::sim {

enum class MotionPreset { Still, Sway, Spin, Shake, Step };

struct AttitudeChange {
    double tiltXDeg = 0;
    double tiltYDeg = 0;
    double rotationDeg = 0;
};

// The change t seconds after the preset was chosen.
AttitudeChange MotionAt(MotionPreset preset, double t);

// A step tilts the board this much about X, this long after it was chosen.
inline constexpr double kStepTiltDeg = 20.0;
inline constexpr double kStepDelaySeconds = 1.0;

} // namespace qts::sim
