#include "sim/parterrors.h"

namespace qts::sim {

PartErrors TypicalPartErrors() {
    PartErrors e;
    e.xIncl = {.offset = 0.150,
               .scaleError = 0.0040,
               .crossAxis = 0.0030,
               .bow = 0.060,
               .hysteresis = 0.040,
               .scaleTempco = 50e-6};
    e.yIncl = {.offset = -0.100,
               .scaleError = -0.0025,
               .crossAxis = 0.0020,
               .bow = -0.040,
               .hysteresis = 0.030,
               .scaleTempco = -40e-6};
    e.xAccl = {.offset = 0.0040, .scaleError = 0.0050, .crossAxis = 0.0030};
    e.yAccl = {.offset = -0.0030, .scaleError = -0.0035, .crossAxis = 0.0025};
    e.averagingResponse = true;
    return e;
}

bool PartErrorsNamed(const std::string& name, PartErrors& errors) {
    if (name == "typical") {
        errors = TypicalPartErrors();
        return true;
    }
    if (name == "none") {
        errors = NoPartErrors();
        return true;
    }
    return false;
}

} // namespace qts::sim
