#pragma once
// The figures of a plan run, as tables of rows any front end or report can show: per
// inclination axis the reading against the reference, the best line (offset, scale-factor
// error), the non-linearity, the cross-axis sensitivity, the hysteresis and the repeatability;
// per acceleration axis the offset and scale from +-1 g; the settling after each step against
// the part's averaging; the offsets and scales over temperature with their slopes; and the null
// counts the offsets call for. Every figure carries its standard uncertainty from the captures'
// noise (a capture's mean: its spread over the square root of its samples).
#include "tasks/plan.h"
#include "tasks/planrun.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qts::tasks {

// A figure and its standard uncertainty; empty with the reason when the run cannot give it.
struct Figure {
    std::optional<double> value;
    double uncertainty = 0.0;
    std::string why; // when there is no value
};

// One capture of one output: its mean and the standard uncertainty of that mean.
struct CaptureMean {
    double mean = 0.0;
    double sigma = 0.0; // of the mean
    std::size_t samples = 0;
};

struct PositionRow {
    std::size_t step = 0;
    std::string direction; // "up" or "down": how the board came to the position
    double referenceDeg = 0.0;
    CaptureMean reading;
    double errorDeg = 0.0;     // reading - reference
    double deviationDeg = 0.0; // from the best line (of the mean at each position)
    CaptureMean other;         // the other axis's reading
};

struct InclinationAxis {
    std::string output; // "XINCL_OUT"
    std::string other;  // "YINCL_OUT"
    std::vector<PositionRow> positions;
    Figure atZeroDeg;        // the reading at zero: the returns' mean, else the sweep's
    Figure offsetDeg;        // of the best line
    Figure scaleErrorPct;    // slope - 1, in %
    Figure nonLinearityDeg;  // largest deviation from the best line
    Figure nonLinearityPct;  // of the swept range
    Figure crossAxisPct;     // the other axis's change per change of this one, in %
    Figure hysteresisDeg;    // mean of down - up at the positions both passed (turns aside)
    Figure hysteresisMaxDeg; // largest |down - up|
    Figure repeatabilityDeg; // spread (standard deviation) of the returns to zero
    std::size_t returns = 0;
};

struct AccelerationAxis {
    std::string output;                     // "XACCL_OUT"
    std::optional<CaptureMean> plus, minus; // at +1 g and -1 g
    Figure offsetG;
    Figure scaleErrorPct;
};

struct SettlingRow {
    std::size_t step = 0;
    std::string output;
    double stepSize = 0.0;         // the change the step made, in the output's unit
    double band = 0.0;             // half width, in the output's unit
    std::optional<double> settleS; // empty: not settled within the step
    double averagingS = 0.0;       // 2^AVG_CNT samples of the part
    std::optional<double> ratio;   // settleS / averagingS
};

struct TemperatureRow {
    std::size_t firstStep = 0;
    double referenceC = 0.0;
    CaptureMean measuredC;
    std::string direction; // "rising", "falling" or "first"
    std::optional<CaptureMean> xOffsetDeg, yOffsetDeg;
    std::optional<Figure> xScaleErrorPct, yScaleErrorPct;
};

struct TemperatureSlope {
    std::string output;
    std::string figure; // "offset" (degrees per C) or "scale error" (% per C)
    Figure slope;
    bool significant = false;
    std::string reason; // why not significant
    Figure hysteresis;  // falling - rising at the temperatures both passed
};

struct NullSuggestion {
    std::string name; // "XINCL_NULL"
    std::int16_t row = 0;
    double offset = 0.0;    // the offset it takes out, in the output's unit
    std::int32_t count = 0; // the register's count
};

struct PlanResults {
    std::string plan;
    double samplePeriodS = 0.0;
    int averagingPower = 0;
    std::size_t stepsRun = 0;
    std::size_t stepsPlanned = 0;
    std::string failure;
    std::vector<InclinationAxis> inclination;
    std::vector<AccelerationAxis> acceleration;
    std::vector<SettlingRow> settling;
    std::vector<TemperatureRow> temperature;
    std::vector<TemperatureSlope> temperatureSlopes;
    std::vector<NullSuggestion> nulls;
    std::vector<std::string> notes;
};

// The nulls written after a run and zero measured again with them.
struct NullCheck {
    std::vector<NullSuggestion> written;               // count: the register's count now
    std::optional<CaptureMean> xBeforeDeg, yBeforeDeg; // at zero, in the run
    std::optional<CaptureMean> xAfterDeg, yAfterDeg;   // at zero, after the write
};
NullCheck NullCheckOf(const PlanResults& results, std::vector<NullSuggestion> written,
                      const PlanCaptures& after);

// The settling window: the reading is judged by the mean of this many samples, so the band
// can be narrower than a single sample's noise.
inline constexpr std::size_t kSettleWindowSamples = 8;

PlanResults ComputePlanResults(const Plan& plan, const PlanCaptures& captures);

// The results as JSON text (indented), with every step's capture means.
std::string PlanResultsJson(const PlanResults& results, const Plan& plan,
                            const PlanCaptures& captures,
                            const std::optional<NullCheck>& check = std::nullopt);

CaptureMean MeanOf(const std::vector<PlanSample>& samples, double PlanSample::*field);

} // namespace qts::tasks
