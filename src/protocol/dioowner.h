#pragma once
// Which function drives each of the part's two digital lines DIO0 and DIO1: a general-purpose
// output (GPIO_CTRL), the alarm output (ALM_CTRL) or the data-ready output (MSC_CTRL).
#include <cstdint>

namespace qts {

// Values of Dio0Use / Dio1Use.
enum DioOwner : std::int16_t {
    kDioFree = 0,
    kDioGpio = 1,
    kDioAlarm = 2,
    kDioDataReady = 3,
};

// Records the lines that the value of one control register claims: a line made an output in
// GPIO_CTRL (owner kDioGpio), or the enabled alarm or data-ready output on its chosen line
// (kDioAlarm with ALM_CTRL, kDioDataReady with MSC_CTRL). Lines it does not claim keep their
// owner, so applying the three registers in that order leaves the last claim of each line.
void ClaimDioLines(DioOwner owner, std::int32_t registerValue, std::int16_t& dio0Use,
                   std::int16_t& dio1Use);

} // namespace qts
