#include "ui/config/registerlisting.h"

#include "protocol/spiframe.h"

#include <cstdio>

namespace qts {

std::string RegisterListingHeading() {
    return "Name\t\tAddr\tHex\tValue\r\n"
           "--------------------\t---------\t---------\t---------\r\n";
}

std::string RegisterListingLine(const RegisterEntry& row, std::int32_t regValue, double regScaled,
                                const NumberLocale& locale) {
    const std::string name = (std::string(row.Label) + ".......................").substr(0, 12);
    char address[16];
    std::snprintf(address, sizeof address, "%X", static_cast<unsigned>(row.BaseAddr));
    char raw[16];
    std::snprintf(raw, sizeof raw, "%04X", static_cast<unsigned>(regValue & kSpiWordMask));
    return name + "\t" + address + "\t" + raw + "\t" +
           FormatPattern(regScaled, "0.######", locale) + "\r\n";
}

} // namespace qts
