#pragma once
// A product's limits as a JSON file, which the analysis view loads and saves and the report
// program reads:
//   {"product": "QTS48517-A", "limits": [{"channel": "XINCL_OUT", "figure": "noise_density",
//    "max": 0.004, "unit": "dgr/√Hz"}, ...]}
// The figures are named by their `analyze --json` keys; a unit must be the figure's own, in the
// analysis's spelling or the datalog's (dgr, G, dgrC).
#include "report/model/limits.h"

#include <string>
#include <string_view>
#include <vector>

namespace qts {

struct LimitSet {
    std::string product;
    std::vector<Limit> limits;
    friend bool operator==(const LimitSet&, const LimitSet&) = default;
};

// tasks::DataError naming the entry and what is wrong with it: not JSON, a channel or figure
// that is none, a maximum that is no finite number, a unit other than the figure's (both named).
// `origin` names the file in the messages.
LimitSet ParseLimits(std::string_view text, const std::string& origin);
// tasks::FileError when the file cannot be read.
LimitSet ReadLimitsFile(const std::string& path);
// The file's text, units in the analysis's spelling, ended by a newline.
std::string LimitsText(const LimitSet& set);
// False, with why, when the file cannot be written whole.
bool WriteLimitsFile(const std::string& path, const LimitSet& set, std::string* why);

} // namespace qts
