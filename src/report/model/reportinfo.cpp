/*
 * Supplies what a report is called by: the build's version, the output index behind a channel
 * label, the proposed file name and the header line. The file name joins the cleaned DUT and
 * serial with a UTC stamp, while the header line shows both as typed.
 */
#include "report/model/reportinfo.h"

#include "protocol/channels.h"

namespace qts {

std::string_view ProgramVersion() {
    return QTS_PROGRAM_VERSION;
}

int ChannelOfName(std::string_view name) {
    const auto& channels = OutputChannels();
    for (std::size_t c = 0; c < channels.size(); ++c) {
        if (channels[c].name == name) {
            return static_cast<int>(c);
        }
    }
    return -1;
}

} // namespace qts

#include <chrono>
#include <cmath>
#include <cstdio>

namespace qts {

namespace {

// Works byte by byte, so a UTF-8 character of two bytes becomes two underscores. "Rev B/2" gives
// "Rev_B_2", and text with nothing to keep comes back empty.
std::string FileNamePart(const std::string& text) {
    std::string part;
    for (const char c : text) {
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '.';
        part += kept ? c : '_';
    }
    // No name that hides itself or climbs out of the folder.
    while (!part.empty() && (part.front() == '.' || part.front() == '_')) {
        part.erase(0, 1);
    }
    // The caller adds its own underscore after each part, so trailing ones would double it.
    while (!part.empty() && part.back() == '_') {
        part.pop_back();
    }
    return part;
}

} // namespace

std::string ProposedReportName(const std::string& dut, const std::string& serial,
                               double utcSecondsSinceEpoch) {
    using namespace std::chrono;
    // Drops the fraction, since the stamp has whole seconds.
    const sys_seconds t{seconds(static_cast<long long>(std::floor(utcSecondsSinceEpoch)))};
    const sys_days day = floor<days>(t);
    const year_month_day date{day};
    const hh_mm_ss<seconds> clock{t - day};
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d%02u%02uT%02d%02d%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()),
                  static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    std::string name;
    for (const std::string& part : {FileNamePart(dut), FileNamePart(serial)}) {
        if (!part.empty()) {
            name += part + "_";
        }
    }
    return (name.empty() ? std::string("Report_") : name) + stamp + ".pdf";
}

std::string ReportIdentityLine(const std::string& dut, const std::string& serial) {
    return (dut.empty() ? std::string("DUT not given") : "DUT " + dut) + " \xc2\xb7 " +
           (serial.empty() ? std::string("serial not given") : "S/N " + serial);
}

} // namespace qts
