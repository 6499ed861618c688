#pragma once
// How fast the readings came against how fast the part made them: the capture rate of a span or
// buffer, the part's rate (1 / its sample period), and what the noise figures are then of. A
// capture slower than the part takes only some of its samples: figures such as the Allan
// deviation at the shortest tau are then of those readings, not of the part.
#include "core/numberformat.h"

#include <cstddef>
#include <optional>
#include <string>

namespace qts {

// Records per second over their times: (records - 1) / (last - first); nothing with fewer than
// two records or no time between the first and the last.
std::optional<double> CaptureRateHz(std::size_t records, double firstSeconds, double lastSeconds);

struct ReadingRates {
    std::optional<double> captureHz;     // records per second
    std::optional<double> samplePeriodS; // the part's; nothing when it is not known

    std::optional<double> PartHz() const;
    // About how many of the part's samples go by per record: part rate / capture rate.
    std::optional<double> Decimation() const;
};

// A capture taking more than this many of the part's periods per record misses samples.
inline constexpr double kDecimatedAbove = 1.5;

// "Capture 16.7 records/s · part 200 Hz (sample period 5.000 ms)"; `what` names the records
// counted ("records", "new records").
std::string RatesText(const ReadingRates& rates, const NumberLocale& locale,
                      const std::string& what = "records");

// The one line on what the noise figures are of: empty while the capture keeps up with the part
// (or nothing was captured), a decimation note when it is slower than kDecimatedAbove periods a
// record, and a note that the part's sample period is unknown when it is.
std::string NoiseFiguresNote(const ReadingRates& rates, const NumberLocale& locale);

} // namespace qts
