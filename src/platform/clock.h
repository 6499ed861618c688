#pragma once

namespace qts {

// Seconds from an arbitrary start; the real one is monotonic so nothing wraps at midnight.
class Clock {
public:
    virtual ~Clock() = default;
    virtual double Seconds() = 0;
};

class MonotonicClock final : public Clock {
public:
    double Seconds() override;
};

} // namespace qts
