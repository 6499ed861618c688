#pragma once
// A plan run on the part: its setup written, then each step's board put in place by a
// Positioner and the outputs captured at the part's own rate (every sample once) from the move
// through the settle time and the capture. What is captured is kept whatever ends the run: a
// failed step, a stop, or the last step done.
#include "platform/clock.h"
#include "tasks/captureinfo.h"
#include "tasks/pacedlog.h"
#include "tasks/plan.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qts {
class Session;
}

namespace qts::tasks {

// Who moves the board: the simulator, an operator, or the plan's command. The run does not
// know which.
class Positioner {
public:
    virtual ~Positioner() = default;
    // Puts the board where the step wants it and returns once it is there. A TaskError (or
    // SessionError) stops the run; its message should say what failed.
    virtual void MoveTo(const PlanStep& step, std::size_t index, std::size_t steps) = 0;
};

// A positioner given as a function (the front end's simulator, a test's double).
class FunctionPositioner final : public Positioner {
public:
    explicit FunctionPositioner(std::function<void(const PlanStep&, std::size_t)> move)
        : m_move(std::move(move)) {}
    void MoveTo(const PlanStep& step, std::size_t index, std::size_t /*steps*/) override {
        m_move(step, index);
    }

private:
    std::function<void(const PlanStep&, std::size_t)> m_move;
};

// One whole sample as the results use it: inclinations and rotation in degrees, accelerations
// in g, temperature in degrees C; t in seconds since the step's first sample.
struct PlanSample {
    double t = 0.0;
    double xInclDeg = 0.0;
    double yInclDeg = 0.0;
    double xAcclG = 0.0;
    double yAcclG = 0.0;
    double temperatureC = 0.0;
    double rotationDeg = 0.0;
};
PlanSample SampleOf(const PacedRecord& record, double t);

enum class StepEnd {
    Complete,
    Skipped, // the user skipped it: what it captured is kept, marked
    Stopped, // the run was stopped during it
    Failed,  // the board could not be put in place (nothing captured)
};
const char* StepEndName(StepEnd end);

struct StepCapture {
    std::size_t step = 0;             // into the plan's steps
    std::vector<PlanSample> settling; // from the move to the end of the settle time
    std::vector<PlanSample> capture;  // the capture proper
    std::int64_t missedSamples = 0;
    StepEnd end = StepEnd::Complete;
};

struct PlanCaptures {
    double samplePeriodS = 0.0;
    int averagingPower = 0; // AVG_CNT as read: the part averages 2^n samples
    std::vector<StepCapture> steps;
    bool finished = false; // every step was run
    std::string failure;   // why the run ended early ("step 4 (X +30.0 up): ..."), or empty
    // Where the readings came from, read by the front end as the run starts (the report says it).
    std::optional<CaptureInfo> capture;
};

enum class RunControl { Go, Pause, Skip, Stop };

struct PlanProgress {
    std::size_t step = 0; // 0-based
    std::size_t steps = 0;
    const char* phase = "moving"; // "moving", "settling", "capturing", "paused"
    double stepLeftS = 0.0;
    double runLeftS = 0.0;
};

struct PlanRunHooks {
    // Asked often: Pause drops the step's capture so far and holds until Go, then runs the step
    // again from its move; Skip ends the step with what it has; Stop ends the run.
    std::function<RunControl()> control = [] { return RunControl::Go; };
    std::function<void(const PlanProgress&)> progress = [](const PlanProgress&) {};
    // Waits between samples, in short slices (the window serves its events in them).
    std::function<void(double seconds)> sleep;
    // Every record, numbered over the whole run (a datalog).
    std::function<void(const PacedRecord&)> record;
};

// Writes the plan's setup registers and reads each back; UsageError for an unknown register or
// count, DeviceError when one reads back otherwise.
void ApplyPlanSetup(Session& device, const Plan& plan);

// Runs the steps (the setup already written). A failed move, read or record ends the run with
// the failure named and what came before kept.
PlanCaptures RunPlan(Session& device, const Plan& plan, Positioner& positioner, Clock& clock,
                     const PlanRunHooks& hooks);

struct NullSuggestion;
// Adds each suggested count to its null register's present count, writes it and reads it back;
// returns the registers' new counts. DeviceError when one reads back otherwise.
std::vector<NullSuggestion> WriteNulls(Session& device, const std::vector<NullSuggestion>& nulls);

// "step 4 of 38 (X +30.0 up)"
std::string StepName(const Plan& plan, std::size_t index);

} // namespace qts::tasks
