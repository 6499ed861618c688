#include "protocol/dioowner.h"

#include "protocol/registermap.h"

namespace qts {

namespace {

// An output with an enable bit and a line bit claims the chosen line only while enabled.
void ClaimSwitchedOutput(std::int16_t owner, std::int32_t value, const RegisterField& enable,
                         const RegisterField& line, std::int16_t& dio0Use, std::int16_t& dio1Use) {
    if (!FieldSet(value, enable)) {
        return;
    }
    (FieldSet(value, line) ? dio1Use : dio0Use) = owner;
}

} // namespace

void ClaimDioLines(DioOwner owner, std::int32_t registerValue, std::int16_t& dio0Use,
                   std::int16_t& dio1Use) {
    switch (owner) {
    case kDioGpio:
        if (FieldSet(registerValue, GpioCtrlBits::Dio1Direction)) {
            dio1Use = kDioGpio;
        }
        if (FieldSet(registerValue, GpioCtrlBits::Dio0Direction)) {
            dio0Use = kDioGpio;
        }
        break;
    case kDioAlarm:
        ClaimSwitchedOutput(kDioAlarm, registerValue, AlmCtrlBits::OutputEnable,
                            AlmCtrlBits::OutputLine, dio0Use, dio1Use);
        break;
    case kDioDataReady:
        ClaimSwitchedOutput(kDioDataReady, registerValue, MscCtrlBits::DataReadyEnable,
                            MscCtrlBits::DataReadyLine, dio0Use, dio1Use);
        break;
    case kDioFree:
        break;
    }
}

} // namespace qts
