#pragma once
// What every report names itself by: the program's version (its caption is kAppTitle), the
// channel of a register label, and the name a report file is offered under.
#include <string_view>

namespace qts {

// The version the build was made as.
std::string_view ProgramVersion();
// The output index of a channel's label ("XINCL_OUT"); -1 for a label no output has.
int ChannelOfName(std::string_view name);

} // namespace qts

#include <string>

namespace qts {

// The file name a report is offered under: "<DUT>_<serial>_<UTC date-time>.pdf"
// ("QTS48517-A_SN-0042_20270103T172800Z.pdf"), each part kept to letters, digits, "-" and ".",
// a part not given left out ("Report" without DUT and serial).
std::string ProposedReportName(const std::string& dut, const std::string& serial,
                               double utcSecondsSinceEpoch);

// Whom a page of the report is about, for its header: "DUT QTS48517-A · S/N SN-0042", a part not
// given said so once ("DUT not given · serial not given").
std::string ReportIdentityLine(const std::string& dut, const std::string& serial);

} // namespace qts
