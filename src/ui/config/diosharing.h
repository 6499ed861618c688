#pragma once
// The checks made before a function takes one of the part's two digital lines (DIO0, DIO1).
// The line can be driven by a general-purpose output (GPIO_CTRL), the alarm output (ALM_CTRL)
// or the data-ready output (MSC_CTRL); AppState::Dio0Use / Dio1Use say which one has it now.
#include "protocol/dioowner.h"

#include <cstdint>
#include <string>

namespace qts {

class Prompter;

// What to do before a change that takes a line.
struct DioCheck {
    enum Kind { GoOn, Refuse, Ask };
    Kind kind = GoOn;
    std::string text; // message (Refuse) or question (Ask); lines joined by CR LF
};

// The alarm window: enabling the alarm output on line 0 or 1.
DioCheck CheckEnableAlarmOutput(int line, std::int16_t owner);
// The alarm window: moving the enabled alarm output to line 0 or 1.
DioCheck CheckMoveAlarmOutput(int line, std::int16_t owner);
// The GPIO window: making line 0 or 1 a general-purpose output.
DioCheck CheckMakeOutput(int line, std::int16_t owner);
// The GPIO window: enabling the data-ready output on line 0 or 1.
DioCheck CheckEnableDataReady(int line, std::int16_t owner);
// The GPIO window: moving the enabled data-ready output to line 0 or 1.
DioCheck CheckMoveDataReady(int line, std::int16_t owner);

// Shows the check's message or question; true when the change may go on.
bool Confirm(const DioCheck& check, Prompter& prompter);

} // namespace qts
