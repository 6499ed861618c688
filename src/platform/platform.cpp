#include "platform/clock.h"

#include <chrono>

namespace qts {

double MonotonicClock::Seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace qts
