#include "ui/plot/model/analysismodel.h"

#include <algorithm>
#include <cmath>

namespace qts {

namespace {

analysis::ReportOptions LibraryOptions(const SpanRecords& span, const AnalysisRequest& request) {
    analysis::ReportOptions o;
    o.tau0 = span.overTime ? 0.0 : request.interval; // 0: the median step of the times
    o.spacing = request.tauSpacing;
    o.allSamples = request.allSamples;
    o.histogramBins = request.histogramBins;
    return o;
}

} // namespace

std::vector<int> AnalysisRequest::Channels() const {
    std::vector<int> asked;
    for (int c = 0; c < kChannelCount; ++c) {
        if (channels[static_cast<std::size_t>(c)]) {
            asked.push_back(c);
        }
    }
    return asked;
}

analysis::Series ChannelSeries(const SpanRecords& span, const AnalysisRequest& request,
                               int channel) {
    const std::vector<OutputReading>& readings = span.Readings();
    analysis::Series s;
    s.times.reserve(readings.size());
    s.values.reserve(readings.size());
    s.newData.reserve(readings.size());
    const auto c = static_cast<std::size_t>(channel);
    for (std::size_t i = 0; i < readings.size(); ++i) {
        const OutputReading& r = readings[i];
        if (!std::isfinite(r.values[c])) {
            continue;
        }
        s.times.push_back(span.overTime ? r.seconds : static_cast<double>(i) * request.interval);
        s.values.push_back(r.values[c]);
        s.newData.push_back(r.newData ? 1 : 0);
    }
    return s;
}

ChannelFigures AnalyzeSpanChannel(const SpanRecords& span, const AnalysisRequest& request,
                                  int channel) {
    ChannelFigures figures;
    figures.channel = channel;
    const analysis::Series series = ChannelSeries(span, request, channel);
    figures.present = !series.values.empty();
    if (!figures.present) {
        return figures;
    }
    const analysis::ReportOptions o = LibraryOptions(span, request);
    if (channel == kTempChannel) {
        figures.report = analysis::AnalyzeChannel(series, o);
        return figures;
    }
    const analysis::Series temperature = ChannelSeries(span, request, kTempChannel);
    const bool sameRecords = temperature.values.size() == series.values.size();
    figures.report = analysis::AnalyzeChannel(series, o, sameRecords ? &temperature : nullptr);
    return figures;
}

std::vector<ChannelFigures> AnalyzeSpan(const SpanRecords& span, const AnalysisRequest& request) {
    std::vector<ChannelFigures> all;
    for (const int c : request.Channels()) {
        all.push_back(AnalyzeSpanChannel(span, request, c));
    }
    return all;
}

std::size_t RecordsUsed(const SpanRecords& span, const AnalysisRequest& request) {
    const std::vector<OutputReading>& readings = span.Readings();
    if (request.allSamples) {
        return readings.size();
    }
    return static_cast<std::size_t>(std::count_if(
        readings.begin(), readings.end(), [](const OutputReading& r) { return r.newData; }));
}

ScatterPoints TempcoScatter(const SpanRecords& span, const AnalysisRequest& request, int channel) {
    ScatterPoints points;
    const auto c = static_cast<std::size_t>(channel);
    for (const OutputReading& r : span.Readings()) {
        if ((!request.allSamples && !r.newData) || !std::isfinite(r.values[c]) ||
            !std::isfinite(r.values[kTempChannel])) {
            continue;
        }
        points.x.push_back(r.values[kTempChannel]);
        points.y.push_back(r.values[c]);
    }
    return points;
}

std::size_t AnalysisModel::OldLeftOut() const {
    return m_span.Count() - RecordsUsed(m_span, m_request);
}

void AnalysisModel::TakeFigures(std::vector<ChannelFigures> figures) {
    std::sort(figures.begin(), figures.end(), [](const ChannelFigures& a, const ChannelFigures& b) {
        return a.channel < b.channel;
    });
    m_figures = std::move(figures);
    m_figuresSpan = m_span;
    m_figuresRequest = m_request;
}

const ChannelFigures* AnalysisModel::FiguresOf(int channel) const {
    for (const ChannelFigures& f : m_figures) {
        if (f.channel == channel && f.present) {
            return &f;
        }
    }
    return nullptr;
}

std::size_t AnalysisModel::FiguresOldLeftOut() const {
    return m_figuresSpan.Count() - RecordsUsed(m_figuresSpan, m_figuresRequest);
}

ScatterPoints AnalysisModel::FiguresTempcoScatter(int channel) const {
    return TempcoScatter(m_figuresSpan, m_figuresRequest, channel);
}

} // namespace qts
