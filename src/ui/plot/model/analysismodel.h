#pragma once
// What the analysis view shows, without a window: the span analysed, the request it is analysed
// with, and the figures of merit per channel as the last run worked them out. Each channel's
// series is taken out of the readings and handed to the analysis library, so the view, the
// report and the command-line tool show the same numbers for the same records. The functions
// are plain C++ and run on worker threads; the model itself belongs to one thread.
#include "analysis/channelreport.h"
#include "ui/plot/model/plotchannels.h"
#include "ui/plot/model/span.h"

#include <array>
#include <cstddef>
#include <vector>

namespace qts {

struct AnalysisRequest {
    std::array<bool, kChannelCount> channels{true, true, true, true, true, true, true, true};
    analysis::TauSpacing tauSpacing = analysis::TauSpacing::Octave;
    bool allSamples = false; // false: the records flagged new only
    double interval = 1.0;   // seconds between records when the span has no times
    std::size_t histogramBins = 50;

    std::vector<int> Channels() const; // those asked for, in register order
};

struct ChannelFigures {
    int channel = 0;
    bool present = false; // false: the records hold no value of this channel (a datalog's ROT_OUT)
    analysis::ChannelReport report;
};

// The channel's series: times in seconds, values, and the new-data flags of the records.
analysis::Series ChannelSeries(const SpanRecords& span, const AnalysisRequest& request,
                               int channel);

// One channel's figures; TEMP_OUT is the tempco's x for every other channel.
ChannelFigures AnalyzeSpanChannel(const SpanRecords& span, const AnalysisRequest& request,
                                  int channel);

// The channels asked for, in register order.
std::vector<ChannelFigures> AnalyzeSpan(const SpanRecords& span, const AnalysisRequest& request);

// The records that the figures take (all, or those flagged new).
std::size_t RecordsUsed(const SpanRecords& span, const AnalysisRequest& request);

// The points of the offset-against-temperature scatter: TEMP_OUT and the channel, of the records
// the figures take.
struct ScatterPoints {
    std::vector<double> x;
    std::vector<double> y;
};
ScatterPoints TempcoScatter(const SpanRecords& span, const AnalysisRequest& request, int channel);

class AnalysisModel {
public:
    void SetSpan(SpanRecords span) { m_span = std::move(span); }
    const SpanRecords& CurrentSpan() const { return m_span; }
    void SetRequest(const AnalysisRequest& request) { m_request = request; }
    const AnalysisRequest& Request() const { return m_request; }
    // Of the span and request now set.
    std::size_t OldLeftOut() const;

    // The figures a run worked out for the span and request now set; kept in register order.
    void TakeFigures(std::vector<ChannelFigures> figures);
    const std::vector<ChannelFigures>& Figures() const { return m_figures; }
    // The channel's figures, or null when it was not worked out or the records hold none of it.
    const ChannelFigures* FiguresOf(int channel) const;
    // The span and request the figures were worked out for.
    const SpanRecords& FiguresSpan() const { return m_figuresSpan; }
    const AnalysisRequest& FiguresRequest() const { return m_figuresRequest; }
    std::size_t FiguresOldLeftOut() const;
    ScatterPoints FiguresTempcoScatter(int channel) const;

private:
    SpanRecords m_span;
    AnalysisRequest m_request;
    std::vector<ChannelFigures> m_figures;
    SpanRecords m_figuresSpan;
    AnalysisRequest m_figuresRequest;
};

} // namespace qts
