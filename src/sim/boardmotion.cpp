#include "sim/boardmotion.h"

#include <cmath>
#include <numbers>

namespace qts::sim {

namespace {
constexpr double kTurn = 2 * std::numbers::pi;
}

AttitudeChange MotionAt(MotionPreset preset, double t) {
    AttitudeChange c;
    switch (preset) {
    case MotionPreset::Still:
        break;
    case MotionPreset::Sway: // slow swings of a board held in a hand, turning a full turn in 30 s
        c.tiltXDeg = 30.0 * std::sin(kTurn * t / 13.0);
        c.tiltYDeg = 20.0 * std::sin(kTurn * t / 9.0);
        c.rotationDeg = std::remainder(12.0 * t, 360.0);
        break;
    case MotionPreset::Spin: // a turntable: an eighth of a turn each second
        c.rotationDeg = std::remainder(45.0 * t, 360.0);
        break;
    case MotionPreset::Shake: // a few degrees at several hertz, faster than most sample periods
        c.tiltXDeg = 3.0 * std::sin(kTurn * 7.0 * t);
        c.tiltYDeg = 2.0 * std::sin(kTurn * 9.0 * t + 1.0);
        c.rotationDeg = 1.5 * std::sin(kTurn * 5.0 * t + 2.0);
        break;
    case MotionPreset::Step:
        if (t >= kStepDelaySeconds) {
            c.tiltXDeg = kStepTiltDeg;
        }
        break;
    }
    return c;
}

} // namespace qts::sim
