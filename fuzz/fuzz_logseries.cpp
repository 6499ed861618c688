// The reader `analyze` uses, on any text of either layout, and the figures of what it read: the
// read never fails, a read of one channel keeps that channel's readings exactly as a read of all
// of them does, times are there for every record and increase or are not there at all, and the
// analysis of any series read ends with figures or a task error, never a crash. The temperature a
// read of one channel keeps coded for the tempco is, value for value, the read of all's.
#include "tasks/analysisrequest.h"
#include "tasks/logseries.h"
#include "tasks/taskerror.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void Check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

void CheckShape(const qts::tasks::LogSeries& s) {
    for (const qts::tasks::LogChannel& channel : s.channels) {
        Check(channel.values.size() == s.records);
    }
    Check(s.newData.size() == s.records);
    Check(s.times.empty() || s.times.size() == s.records);
    for (std::size_t i = 1; i < s.times.size(); ++i) {
        Check(s.times[i] > s.times[i - 1]);
    }
    Check(s.firstUnorderedLine == 0 || (s.times.empty() && !s.unorderedWhy.empty()));
    Check((s.malformedLines == 0) == (s.firstMalformedLine == 0));
}

const qts::tasks::LogChannel* Find(const qts::tasks::LogSeries& s, const std::string& name) {
    for (const qts::tasks::LogChannel& channel : s.channels) {
        if (channel.name == name) {
            return &channel;
        }
    }
    return nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const qts::tasks::LogSeries all = qts::tasks::ParseLogText(text);
    CheckShape(all);
    qts::tasks::LogReadOptions one;
    one.channels = {"XINCL_OUT"};
    const qts::tasks::LogSeries some = qts::tasks::ParseLogText(text, one);
    CheckShape(some);
    Check(some.records == all.records && some.malformedLines == all.malformedLines &&
          some.firstUnorderedLine == all.firstUnorderedLine && some.times == all.times);
    const qts::tasks::LogChannel* kept = Find(some, "XINCL_OUT");
    const qts::tasks::LogChannel* whole = Find(all, "XINCL_OUT");
    Check(kept != nullptr && whole != nullptr);
    for (std::size_t i = 0; i < kept->values.size(); ++i) {
        // Bit for bit: NaN never comes from the reader, so == is exact here.
        Check(kept->values[i] == whole->values[i]);
    }
    for (const qts::tasks::LogChannel& channel : some.channels) {
        Check(channel.name == "XINCL_OUT" || channel.name == "TEMP_OUT");
    }
    // The temperature kept for the tempco, coded, is the one a read of all gives.
    const qts::tasks::LogChannel* temperature = Find(all, "TEMP_OUT");
    Check(temperature != nullptr);
    if (Find(some, "TEMP_OUT") == nullptr) {
        Check(some.tempcoCodes.size() == some.records);
        for (std::size_t i = 0; i < some.records; ++i) {
            Check(some.tempcoCodes[i] < some.tempcoDictionary.size());
            Check(some.tempcoDictionary[some.tempcoCodes[i]] == temperature->values[i]);
        }
    }

    qts::tasks::AnalysisRequest request;
    request.channels = {"XINCL_OUT"};
    request.histogramBins = 8;
    if (some.times.empty()) {
        request.intervalS = 0.01;
    }
    try {
        const std::string json =
            qts::tasks::AnalysisJson(qts::tasks::AnalyzeSeries(some, "fuzz", request));
        Check(!json.empty());
    } catch (const qts::tasks::TaskError&) {
        // No records, a channel the log lacks: refused with a message, as the tool does.
    }
    return 0;
}
