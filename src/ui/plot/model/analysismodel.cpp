/*
 * Turns a span's records into figures per channel and keeps them with the input they belong to.
 * AnalyzeSpan goes through the ticked channels; for each, AnalyzeSpanChannel builds a small series
 * and a request and hands both to the tasks' analysis. The model holds two pairs of span and
 * settings: the ones now set, and the copies TakeFigures makes. What is shown beside the figures
 * must come from the second pair, as the first may have moved on since.
 */
#include "ui/plot/model/analysismodel.h"

#include "protocol/channels.h"

#include <algorithm>
#include <cmath>

namespace qts {

std::vector<int> AnalysisViewSettings::Channels() const {
    std::vector<int> ticked;
    for (int c = 0; c < kChannelCount; ++c) {
        if (channels[static_cast<std::size_t>(c)]) {
            ticked.push_back(c);
        }
    }
    return ticked;
}

tasks::AnalysisRequest SpanRequest(const SpanRecords& span, const AnalysisViewSettings& settings) {
    tasks::AnalysisRequest request = settings.request;
    request.channels.clear();
    for (const int c : settings.Channels()) {
        request.channels.emplace_back(ChannelLabel(c));
    }
    // Clears an interval left in the settings' request, so a span with times goes by its times
    // alone.
    request.intervalS.reset();
    if (!span.overTime) {
        request.intervalS = settings.interval;
    }
    return request;
}

tasks::LogSeries SpanSeries(const SpanRecords& span, const AnalysisViewSettings& settings,
                            const std::vector<int>& channels) {
    const std::vector<OutputReading>& readings = span.Readings();
    tasks::LogSeries series;
    series.records = readings.size();
    for (const int c : channels) {
        const auto at = static_cast<std::size_t>(c);
        // One value that is not finite drops the whole channel, which keeps each column as long as
        // the times. With no readings all_of is true, so each channel asked for would stay,
        // without values.
        const bool held =
            std::all_of(readings.begin(), readings.end(),
                        [at](const OutputReading& r) { return std::isfinite(r.values[at]); });
        if (!held) {
            continue;
        }
        tasks::LogChannel channel{std::string(ChannelLabel(c)), std::string(ChannelUnit(c)), {}};
        channel.values.reserve(readings.size());
        for (const OutputReading& r : readings) {
            channel.values.push_back(r.values[at]);
        }
        series.channels.push_back(std::move(channel));
    }
    series.times.reserve(readings.size());
    series.newData.reserve(readings.size());
    // Without times the record number counts, old records included: an interval of 0.5 gives 0,
    // 0.5, 1.0.
    for (std::size_t i = 0; i < readings.size(); ++i) {
        series.times.push_back(span.overTime ? readings[i].seconds
                                             : static_cast<double>(i) * settings.interval);
        series.newData.push_back(readings[i].newData ? 1 : 0);
    }
    return series;
}

ChannelFigures AnalyzeSpanChannel(const SpanRecords& span, const AnalysisViewSettings& settings,
                                  int channel) {
    ChannelFigures figures;
    figures.channel = channel;
    if (span.Count() == 0) {
        return figures;
    }
    // The channel and the tempco's x, nothing else: each worker copies only what it takes.
    std::vector<int> taken{channel};
    // Asked for TEMP_OUT itself, the series must not hold the column twice.
    if (channel != kTempChannel) {
        taken.push_back(kTempChannel);
    }
    const tasks::LogSeries series = SpanSeries(span, settings, taken);
    const std::string_view name = ChannelLabel(channel);
    // Found by name, not taken as the first: when the channel was dropped for a missing value,
    // TEMP_OUT stands at position 0. The index passed on is the place in this series, not the
    // register number.
    const auto it = std::find_if(series.channels.begin(), series.channels.end(),
                                 [name](const tasks::LogChannel& c) { return c.name == name; });
    figures.present = it != series.channels.end();
    if (figures.present) {
        figures.report = tasks::AnalyzeSeriesChannel(
            series, static_cast<std::size_t>(it - series.channels.begin()),
            SpanRequest(span, settings));
    }
    return figures;
}

// A ticked channel without values still gets an entry, with present false; FiguresOf and
// FigureRows pass over it.
std::vector<ChannelFigures> AnalyzeSpan(const SpanRecords& span,
                                        const AnalysisViewSettings& settings) {
    std::vector<ChannelFigures> all;
    for (const int c : settings.Channels()) {
        all.push_back(AnalyzeSpanChannel(span, settings, c));
    }
    return all;
}

std::size_t RecordsUsed(const SpanRecords& span, const AnalysisViewSettings& settings) {
    const std::vector<OutputReading>& readings = span.Readings();
    if (settings.request.allSamples) {
        return readings.size();
    }
    return static_cast<std::size_t>(std::count_if(
        readings.begin(), readings.end(), [](const OutputReading& r) { return r.newData; }));
}

// Skipped old records still take up time, as the step follows the record's index. With interval
// 0.5 and records 0, 2 and 4 new out of five, the rate is worked out from 3 records between 0 and
// 2 s. When no record is used, the count and both times go in as 0.
ReadingRates SpanRates(const SpanRecords& span, const AnalysisViewSettings& settings) {
    const std::vector<OutputReading>& readings = span.Readings();
    std::size_t used = 0;
    double first = 0.0;
    double last = 0.0;
    for (std::size_t i = 0; i < readings.size(); ++i) {
        if (!settings.request.allSamples && !readings[i].newData) {
            continue;
        }
        const double t =
            span.overTime ? readings[i].seconds : static_cast<double>(i) * settings.interval;
        first = used == 0 ? t : first;
        last = t;
        ++used;
    }
    ReadingRates rates;
    rates.captureHz = CaptureRateHz(used, first, last);
    rates.samplePeriodS = span.samplePeriodS;
    return rates;
}

// Leaves out single records where SpanSeries leaves out a whole channel, so a channel without
// figures can still give points. x and y grow together and stay equally long.
ScatterPoints TempcoScatter(const SpanRecords& span, const AnalysisViewSettings& settings,
                            int channel) {
    ScatterPoints points;
    const auto c = static_cast<std::size_t>(channel);
    for (const OutputReading& r : span.Readings()) {
        if ((!settings.request.allSamples && !r.newData) || !std::isfinite(r.values[c]) ||
            !std::isfinite(r.values[kTempChannel])) {
            continue;
        }
        points.x.push_back(r.values[kTempChannel]);
        points.y.push_back(r.values[c]);
    }
    return points;
}

std::size_t AnalysisModel::OldLeftOut() const {
    return m_span.Count() - RecordsUsed(m_span, m_settings);
}

// Call it before the span or the settings change after a run: whatever is set at this moment is
// recorded as the figures' own. The sort lets the figures arrive in any order.
void AnalysisModel::TakeFigures(std::vector<ChannelFigures> figures) {
    std::sort(figures.begin(), figures.end(), [](const ChannelFigures& a, const ChannelFigures& b) {
        return a.channel < b.channel;
    });
    m_figures = std::move(figures);
    m_figuresSpan = m_span;
    m_figuresSettings = m_settings;
}

// The pointer leads into m_figures, so it holds only until the next TakeFigures.
const ChannelFigures* AnalysisModel::FiguresOf(int channel) const {
    for (const ChannelFigures& f : m_figures) {
        if (f.channel == channel && f.present) {
            return &f;
        }
    }
    return nullptr;
}

std::size_t AnalysisModel::FiguresOldLeftOut() const {
    return m_figuresSpan.Count() - RecordsUsed(m_figuresSpan, m_figuresSettings);
}

ScatterPoints AnalysisModel::FiguresTempcoScatter(int channel) const {
    return TempcoScatter(m_figuresSpan, m_figuresSettings, channel);
}

// A channel without figures reaches the limits' check as a null report.
std::vector<LimitVerdict> Verdicts(const std::vector<Limit>& limits, const AnalysisModel& model) {
    return Verdicts(limits, [&model](int channel) -> const analysis::ChannelReport* {
        const ChannelFigures* f = model.FiguresOf(channel);
        return f ? &f->report : nullptr;
    });
}

} // namespace qts
