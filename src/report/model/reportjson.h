#pragma once
// The report's machine-readable twin, written beside every PDF: the same content as one JSON
// object, so that a lab's database takes the result without reading the PDF. Its "analysis"
// member is the object `analyze --json` prints.
#include "report/model/reportcontent.h"

#include <nlohmann/json.hpp>

#include <string>

namespace qts {

nlohmann::ordered_json ReportObject(const ReportContent& content);
// Indented, ended by a newline.
std::string ReportJson(const ReportContent& content);

} // namespace qts
