#pragma once
// How the card slot rows of the two USB windows show a card.
#include "core/appstate.h"
#include "core/numberformat.h"

#include <string>

namespace qts {

// The firmware revision, "0.0".
std::string RevisionText(const UsbCardInfo& card, const NumberLocale& locale);
// The USB speed, "0.0" ("1.1" stays "1.1", "2" shows as "2.0").
std::string SpeedText(const UsbCardInfo& card, const NumberLocale& locale);
// The "Device" column: card type, " - ", port number.
std::string DeviceText(const UsbCardInfo& card, const NumberLocale& locale);

} // namespace qts
