#pragma once
// What a report's author typed and is asked again next run: the DUT, serial number and operator,
// and the folder the last report went to, kept in the windows' preferences file. The notes are
// the report's own and are not kept.
#include "report/model/reportcontent.h"

#include <QString>

#include <string>

namespace qts {

struct RememberedReport {
    ReportIdentity identity; // without notes
    QString folder;          // empty before the first report
};

// preferencesFile: an INI file, or empty for this user's settings of the program.
RememberedReport ReadRememberedReport(const std::string& preferencesFile);
// The folder is kept only when given.
void RememberReport(const std::string& preferencesFile, const RememberedReport& remembered);

} // namespace qts
