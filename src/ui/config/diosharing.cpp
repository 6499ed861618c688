#include "ui/config/diosharing.h"

#include "platform/prompter.h"

namespace qts {

namespace {

DioCheck Refusal(const std::string& first, const std::string& second) {
    return {DioCheck::Refuse, first + "\r\n" + second};
}

DioCheck Question(const std::string& first, const std::string& second = {}) {
    return {DioCheck::Ask, second.empty() ? first : first + "\r\n" + second};
}

constexpr const char* kOverride = "Ok to Override?";

} // namespace

DioCheck CheckEnableAlarmOutput(int /*line*/, std::int16_t owner) {
    switch (owner) {
    case kDioDataReady:
        return Refusal("Dio pin is already in use by Msc_Ctrl.. ",
                       "Please disable Msc_Ctrl in the GPIO/MSC menu first");
    case kDioGpio:
        return Question("Dio Pin is already in use by GPIO.. OK to override");
    default:
        return {};
    }
}

DioCheck CheckMoveAlarmOutput(int line, std::int16_t owner) {
    const std::string name = line == 0 ? "Dio0" : "Dio1";
    switch (owner) {
    case kDioGpio:
        return Question(name + " Pin is already in use by GPIO..", kOverride);
    case kDioDataReady:
        return Refusal(name + " pin is already in use by Msc_Ctrl.. ",
                       "Please disable Msc_Ctrl first");
    default:
        return {};
    }
}

DioCheck CheckMakeOutput(int line, std::int16_t owner) {
    switch (owner) {
    case kDioDataReady:
        return Refusal(line == 0 ? "DIO 0 is already in use by MSC_CTRL"
                                 : "DIO 1 is already in use by MSC_CTRL",
                       "Please disable the MSC_CTRL output first.");
    case kDioAlarm:
        return Refusal(line == 0 ? "Dio0 is already in use by ALM_CTRL"
                                 : "Dio1 is already in use by ALM_CTRL",
                       "Please use the Alarms menu to disable the alarm DIO first");
    default:
        return {};
    }
}

DioCheck CheckEnableDataReady(int /*line*/, std::int16_t owner) {
    switch (owner) {
    case kDioGpio:
        return Question("Dio Pin is already in use by GPIO..", kOverride);
    case kDioAlarm:
        return Question("Dio Pin is already in use by ALM_CTRL", kOverride);
    default:
        return {};
    }
}

DioCheck CheckMoveDataReady(int line, std::int16_t owner) {
    switch (owner) {
    case kDioGpio:
        return Question(line == 0 ? "Dio0 Pin is already in use by GPIO_CTRL.."
                                  : "Dio 1 Pin is already in use by GPIO_CTRL..",
                        kOverride);
    case kDioAlarm:
        return Question(line == 0 ? "Dio0 Pin is already in use by ALM_CTRL"
                                  : "Dio1 Pin is already in use by ALM_CTRL..",
                        kOverride);
    default:
        return {};
    }
}

bool Confirm(const DioCheck& check, Prompter& prompter) {
    switch (check.kind) {
    case DioCheck::Refuse:
        prompter.Message(check.text);
        return false;
    case DioCheck::Ask:
        return prompter.AskYesNo(check.text);
    case DioCheck::GoOn:
        break;
    }
    return true;
}

} // namespace qts
