#include "ui/interface/cardslots.h"

namespace qts {

std::string RevisionText(const UsbCardInfo& card, const NumberLocale& locale) {
    return FormatPattern(card.DriverRev, "0.0", locale);
}

std::string SpeedText(const UsbCardInfo& card, const NumberLocale& locale) {
    return FormatPattern(NumericValue(card.Speed), "0.0", locale);
}

std::string DeviceText(const UsbCardInfo& card, const NumberLocale& locale) {
    return card.CardType + " - " + FormatGeneral(card.PortNumber, locale);
}

} // namespace qts
