#pragma once
// The one way the sensor handling waits. Production code gets a CalibratedDelay; tests get a
// recording double that returns at once and remembers every wait asked for.

namespace qts {

class Timing {
public:
    virtual ~Timing() = default;
    // Busy-waits ms milliseconds (10 us resolution). Never yields to the window system.
    virtual void DelayMs(float ms) = 0;
};

} // namespace qts
