#pragma once
// What every report names itself by: the program's caption and version, and the channel of a
// register label.
#include <string_view>

namespace qts {

inline constexpr std::string_view kReportCaption = "QTS48517 Evaluation Software";
// The version the build was made as.
std::string_view ProgramVersion();
// The output index of a channel's label ("XINCL_OUT"); -1 for a label no output has.
int ChannelOfName(std::string_view name);

} // namespace qts
