#pragma once
// A calibration of the busy-wait delay that takes milliseconds instead of the program's
// seconds. The delay also watches the clock while it waits, so a count that is a little off
// still gives the full wait; the count only has to be of the right size.
#include "core/delay.h"
#include "platform/clock.h"

namespace qts::cli {

// Measures loop passes for at least minimumSeconds and sets delay.LoopsPer10us from them.
void CalibrateBriefly(CalibratedDelay& delay, Clock& clock, LoopRunner& loops,
                      double minimumSeconds = 0.005);

} // namespace qts::cli
