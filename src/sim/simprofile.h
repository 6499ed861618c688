#pragma once
// A recorded motion of the board for playback: CSV lines of time (s), tilt X, tilt Y,
// rotation (dgr), temperature (C) and supply (V). Blank lines and lines starting with '#' are
// skipped; the first line may be a header (its first field is no number).
#include "sim/simchip.h"

#include <istream>
#include <string>
#include <vector>

namespace qts::sim {

struct SimProfilePoint {
    double time = 0;
    SimPhysics physics{};
};

struct SimProfile {
    std::vector<SimProfilePoint> points; // at least one, times rising
    bool loop = false;                   // start again at the last time

    // The board t seconds after playback started: the first point before it, straight lines
    // between points (rotation the short way round), the last point after the end unless looped.
    SimPhysics At(double t) const;
};

// Reads a whole profile; on a bad line, false with error "line N: why" and the profile untouched.
bool ParseSimProfile(std::istream& in, SimProfile& profile, std::string& error);
// The same from a file; a file that cannot be read is an error too.
bool LoadSimProfile(const std::string& path, SimProfile& profile, std::string& error);

} // namespace qts::sim
