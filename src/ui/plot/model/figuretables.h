#pragma once
// The figures as text: the table of statistics, noise and drift per channel (shown, copied,
// exported and printed in the report), and the CSV export of each result.
#include "ui/plot/model/analysismodel.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace qts {

using TextRow = std::vector<std::string>;

// The table's columns: Channel and Unit, the statistics up to RMS, then noise and drift.
const TextRow& FigureColumns();
inline constexpr std::size_t kStatisticsColumns = 9;
// The statistics columns of a row (or of the headers), and Channel and Unit with the noise and
// drift columns.
TextRow StatisticsPart(const TextRow& row);
TextRow NoisePart(const TextRow& row);

// One row per channel with figures, numbers written by `number`; the tempco cells are empty
// without a fit.
std::vector<TextRow> FigureRows(const std::vector<ChannelFigures>& figures,
                                const std::function<std::string(double)>& number);

enum class FigureTab { Statistics, Allan, Density, Histogram, Tempco };

// The CSV file of a result of the figures shown: "." decimals whatever the system's, CRLF
// lines. Density, histogram and tempco are of `channel`.
std::string FiguresCsv(const AnalysisModel& model, FigureTab result, int channel);

} // namespace qts
