#pragma once
// What the analysis view shows, without a window: the span analysed, the view's settings, and
// the figures of merit per channel as the last run worked them out. The span's records become a
// tasks::LogSeries and each channel's figures are the tasks' own (tasks::AnalyzeSeriesChannel),
// so the view, the report, the command-line tool and the Python module show the same numbers
// for the same records. The functions are plain C++ and run on worker threads; the model itself
// belongs to one thread.
#include "analysis/channelreport.h"
#include "report/model/figurecurves.h"
#include "report/model/limits.h"
#include "report/model/rates.h"
#include "tasks/analysisrequest.h"
#include "tasks/logseries.h"
#include "ui/plot/model/plotchannels.h"
#include "ui/plot/model/span.h"

#include <array>
#include <cstddef>
#include <vector>

namespace qts {

// How the view asks for its figures: the tasks' request for what the tool asks alike (taus, all
// samples or new only, histogram bins), and what only the view has.
struct AnalysisViewSettings {
    // The channel boxes, in register order.
    std::array<bool, kChannelCount> channels{true, true, true, true, true, true, true, true};
    // Seconds between records, for a span without times (a datalog without its Time column);
    // a span with times takes the step of its times.
    double interval = 1.0;
    // Its channels and interval are the view's own above, set for each span by SpanRequest.
    tasks::AnalysisRequest request;

    std::vector<int> Channels() const; // those ticked, in register order
};

struct ChannelFigures {
    int channel = 0;
    bool present = false; // false: the records hold no value of this channel (a datalog's ROT_OUT)
    analysis::ChannelReport report;
};

// The tasks' request for the span: the ticked channels by name, the interval when the span has
// no times.
tasks::AnalysisRequest SpanRequest(const SpanRecords& span, const AnalysisViewSettings& settings);

// The span's records as a log: the channels every record holds a value of (of `channels`, in
// register order), the times (the record numbers spaced by the interval for a span without
// times), and the new-data flags.
tasks::LogSeries SpanSeries(const SpanRecords& span, const AnalysisViewSettings& settings,
                            const std::vector<int>& channels);

// One channel's figures; TEMP_OUT is the tempco's x for every other channel.
ChannelFigures AnalyzeSpanChannel(const SpanRecords& span, const AnalysisViewSettings& settings,
                                  int channel);

// The channels ticked, in register order.
std::vector<ChannelFigures> AnalyzeSpan(const SpanRecords& span,
                                        const AnalysisViewSettings& settings);

// The records that the figures take (all, or those flagged new).
std::size_t RecordsUsed(const SpanRecords& span, const AnalysisViewSettings& settings);

// The capture rate of the records the figures take (the new ones, with new samples only) over
// their times, or over the interval for a span without times, and the part's rate the span was
// taken at.
ReadingRates SpanRates(const SpanRecords& span, const AnalysisViewSettings& settings);

ScatterPoints TempcoScatter(const SpanRecords& span, const AnalysisViewSettings& settings,
                            int channel);

class AnalysisModel {
public:
    void SetSpan(SpanRecords span) { m_span = std::move(span); }
    const SpanRecords& CurrentSpan() const { return m_span; }
    void SetSettings(const AnalysisViewSettings& settings) { m_settings = settings; }
    const AnalysisViewSettings& Settings() const { return m_settings; }
    // Of the span and settings now set.
    std::size_t OldLeftOut() const;

    // The figures a run worked out for the span and settings now set; kept in register order.
    void TakeFigures(std::vector<ChannelFigures> figures);
    const std::vector<ChannelFigures>& Figures() const { return m_figures; }
    // The channel's figures, or null when it was not worked out or the records hold none of it.
    const ChannelFigures* FiguresOf(int channel) const;
    // The span and settings the figures were worked out for.
    const SpanRecords& FiguresSpan() const { return m_figuresSpan; }
    const AnalysisViewSettings& FiguresSettings() const { return m_figuresSettings; }
    std::size_t FiguresOldLeftOut() const;
    ScatterPoints FiguresTempcoScatter(int channel) const;

private:
    SpanRecords m_span;
    AnalysisViewSettings m_settings;
    std::vector<ChannelFigures> m_figures;
    SpanRecords m_figuresSpan;
    AnalysisViewSettings m_figuresSettings;
};

// The limits' verdicts on the figures the model holds.
std::vector<LimitVerdict> Verdicts(const std::vector<Limit>& limits, const AnalysisModel& model);

} // namespace qts
