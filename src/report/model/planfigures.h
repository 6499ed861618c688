#pragma once
// A characterisation run's results in a report: its figures as the limits judge them, and its
// tables as the report shows them, both read from the results' JSON (the tool's and the window's
// results file), so a report of a saved file and of a run just made say the same.
#include "core/numberformat.h"
#include "report/model/figurecurves.h"
#include "report/model/limits.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace qts {

// A results file as the tool's `plan --output` and the window's Save Results write it.
// tasks::FileError when it cannot be read, tasks::DataError (naming the file) when it is no
// results file.
nlohmann::ordered_json ReadPlanResultsFile(const std::string& path);

// The figure of the output in the results: its magnitude, and that plus its standard
// uncertainty as the bound; the settling time is the longest of the output's steps. Absent,
// with why, where the run did not give it.
PlanFigureReading PlanFigureOf(const nlohmann::ordered_json& results, int channel,
                               LimitFigure figure);

struct PlanTable {
    std::string title;
    std::vector<std::string> columns;
    std::vector<bool> numeric; // per column: right-aligned
    std::vector<std::vector<std::string>> rows;
};

// The results as tables: per inclination axis its figures and its positions, the acceleration
// axes, the settling, the temperature steps and slopes, the nulls and their check. What is not
// in the results gives no table; a member of the wrong kind reads as absent.
std::vector<PlanTable> PlanTables(const nlohmann::ordered_json& results,
                                  const NumberLocale& locale);

// A plot of the run: the error of each inclination axis against the reference, one curve per
// direction of travel (so hysteresis shows as the gap between them), each point with its
// standard uncertainty as an error bar.
struct PlanPlotSeries {
    std::string name; // "up", "down"
    Curve curve;
};
struct PlanPlot {
    std::string output; // "XINCL_OUT"
    std::string title;
    std::string xLabel;
    std::string yLabel;
    std::vector<PlanPlotSeries> series;
};
std::vector<PlanPlot> PlanPlots(const nlohmann::ordered_json& results);

// The run in summary lines: "Plan", "sweep-x"; "Steps run", "38 of 38"; ...
std::vector<std::vector<std::string>> PlanSummaryRows(const nlohmann::ordered_json& results,
                                                      const NumberLocale& locale);

} // namespace qts
