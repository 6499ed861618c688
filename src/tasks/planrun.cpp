/*
 * Runs a plan step by step: the board is moved, then passes are read at the part's sample period
 * and sorted into settling and capture samples by their time in the step. RunPlan writes no
 * registers itself, so ApplyPlanSetup has to come before it. The hooks are called from within its
 * loop, on the caller's thread, and steer it between passes. A failure within a step becomes text
 * in the result, while ApplyPlanSetup and WriteNulls throw instead.
 */
#include "tasks/planrun.h"

#include "protocol/channels.h"
#include "session/session.h"
#include "tasks/logrun.h"
#include "tasks/partsetup.h"
#include "tasks/planresults.h"
#include "tasks/registernames.h"
#include "tasks/taskerror.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace qts::tasks {

namespace {

// The longest single wait, so that a pause, skip or stop is taken within it.
constexpr double kLongestWaitS = 0.05;

// The values array starts at SUPPLY_OUT, so a row's place is its distance from it. There is no
// range check: row must be an output row.
double Value(const OutputReading& pass, int row) {
    return pass.values[static_cast<std::size_t>(row - SUPPLY_OUT)];
}

void Wait(const PlanRunHooks& hooks, double seconds) {
    if (hooks.sleep) {
        hooks.sleep(seconds);
    } else {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }
}

// Counts settle and capture times only; how long the moves take is not known beforehand. With
// three steps of 2 + 10 s, after = 1 gives 24 and after = 3 gives 0.
double Remaining(const Plan& plan, std::size_t after) {
    double left = 0;
    for (std::size_t i = after; i < plan.steps.size(); ++i) {
        left += plan.steps[i].settleS + plan.steps[i].captureS;
    }
    return left;
}

} // namespace

PlanSample SampleOf(const PacedRecord& record, double t) {
    PlanSample s;
    s.t = t;
    s.xInclDeg = Value(record.pass, XINCL_OUT);
    s.yInclDeg = Value(record.pass, YINCL_OUT);
    s.xAcclG = Value(record.pass, XACCL_OUT);
    s.yAcclG = Value(record.pass, YACCL_OUT);
    s.temperatureC = Value(record.pass, TEMP_OUT);
    s.rotationDeg = Value(record.pass, ROT_OUT);
    return s;
}

const char* StepEndName(StepEnd end) {
    switch (end) {
    case StepEnd::Complete:
        return "complete";
    case StepEnd::Skipped:
        return "skipped";
    case StepEnd::Stopped:
        return "stopped";
    case StepEnd::Failed:
        return "failed";
    }
    return "complete";
}

std::string StepName(const Plan& plan, std::size_t index) {
    std::string name =
        "step " + std::to_string(index + 1) + " of " + std::to_string(plan.steps.size());
    if (index < plan.steps.size() && !plan.steps[index].label.empty()) {
        name += " (" + plan.steps[index].label + ")";
    }
    return name;
}

void ApplyPlanSetup(Session& device, const Plan& plan) {
    if (plan.setup.entries.empty()) {
        return;
    }
    const std::vector<SetupDifference> differences = ApplySetup(device, plan.setup);
    if (!differences.empty()) {
        // Only the first difference is named. Its first is the wanted count and its second the one
        // read back; a missing one is printed as 0.
        const SetupDifference& d = differences.front();
        throw DeviceError("the plan's setup: " + RegisterName(d.row) + " reads back " +
                          std::to_string(d.second.value_or(0)) + ", not " +
                          std::to_string(d.first.value_or(0)));
    }
}

// A suggestion is a correction, so a second call with the same list adds it again. A throw part
// way leaves the registers before it at their new counts.
std::vector<NullSuggestion> WriteNulls(Session& device, const std::vector<NullSuggestion>& nulls) {
    std::vector<NullSuggestion> written;
    for (NullSuggestion n : nulls) {
        const RegisterReading now = device.Read(n.row);
        if (!now.ok) {
            throw DeviceError("cannot read " + n.name);
        }
        // A register at 12 with a suggestion of -5 is written as 7.
        const std::int32_t count = now.count + n.count;
        const std::uint16_t word = WriteWordFor(n.row, std::to_string(count), false);
        const RegisterReading back = device.WriteAndReadBack(n.row, word);
        if (!back.ok || back.count != count) {
            throw DeviceError(n.name + " reads back " + std::to_string(back.count) + ", not " +
                              std::to_string(count));
        }
        // n is a copy: the caller's list keeps the corrections, the returned one carries the new
        // totals.
        n.count = count;
        written.push_back(n);
    }
    return written;
}

PlanCaptures RunPlan(Session& device, const Plan& plan, Positioner& positioner, Clock& clock,
                     const PlanRunHooks& hooks) {
    PlanCaptures run;
    // Read once for all steps, so the part's rate must not change during the run. A throw here
    // reaches the caller, as no step has begun.
    const PartRate rate = ReadPartRate(device);
    run.samplePeriodS = rate.samplePeriodMs / 1000.0;
    run.averagingPower = rate.avgCount;
    std::int64_t index = 0;
    const double runStart = clock.Seconds();
    for (std::size_t i = 0; i < plan.steps.size(); ++i) {
        const PlanStep& step = plan.steps[i];
        const double duration = step.settleS + step.captureS;
        PlanProgress progress;
        progress.step = i;
        progress.steps = plan.steps.size();
        StepCapture capture;
        capture.step = i;
        bool again = true;
        while (again) {
            again = false;
            // A step that runs again after a pause starts empty, so samples from before the pause
            // do not mix with those after the second move.
            capture.settling.clear();
            capture.capture.clear();
            progress.phase = "moving";
            progress.stepLeftS = duration;
            progress.runLeftS = Remaining(plan, i);
            hooks.progress(progress);
            try {
                positioner.MoveTo(step, i, plan.steps.size());
            } catch (const std::exception& e) {
                // The failed step is added too, so the last entry of run.steps shows where the run
                // ended.
                capture.end = StepEnd::Failed;
                run.steps.push_back(capture);
                run.failure = StepName(plan, i) + ": " + e.what();
                return run;
            }
            PacedLog log(CapturePace(0, duration, 0, true, true, [&] { return run.samplePeriodS; }),
                         clock);
            double lastShown = -1;
            bool waitedSincePass = false;
            try {
                while (!log.Finished()) {
                    const RunControl control = hooks.control();
                    if (control == RunControl::Stop) {
                        capture.end = StepEnd::Stopped;
                        capture.missedSamples = log.MissedSamples();
                        run.steps.push_back(capture);
                        return run;
                    }
                    if (control == RunControl::Skip) {
                        capture.end = StepEnd::Skipped;
                        break;
                    }
                    if (control == RunControl::Pause) {
                        progress.phase = "paused";
                        hooks.progress(progress);
                        while (hooks.control() == RunControl::Pause) {
                            Wait(hooks, kLongestWaitS);
                        }
                        again = true; // the step runs again from its move
                        break;
                    }
                    // Passes that take the whole sample period leave no wait before the next;
                    // one empty wait between them still lets the caller serve its window, or
                    // Stop, Skip and Pause would not be taken until the run ends.
                    if (const double wait = log.WaitBeforePass(); wait > 0 || !waitedSincePass) {
                        waitedSincePass = true;
                        // A wait of 0.12 s is taken in slices of at most 0.05 s, and control is
                        // asked again before each.
                        Wait(hooks, std::clamp(wait, 0.0, kLongestWaitS));
                        continue;
                    }
                    waitedSincePass = false;
                    const double started = clock.Seconds();
                    const OutputReading pass = device.ReadPass();
                    if (!pass.ok) {
                        throw DeviceError("the outputs could not be read");
                    }
                    if (const std::optional<PacedRecord> record = log.Take(pass, started)) {
                        // With settleS = 2, a sample at 1.995 s is settling and one at exactly 2 s
                        // already belongs to the capture.
                        const PlanSample sample = SampleOf(*record, record->t);
                        (record->t < step.settleS ? capture.settling : capture.capture)
                            .push_back(sample);
                        if (hooks.record) {
                            PacedRecord whole = *record;
                            // The hook's records are numbered and timed over the whole run, not
                            // within the step. The count goes on when a step is run again, so
                            // passes dropped by a pause keep their numbers.
                            whole.index = ++index;
                            whole.t = std::round((started - runStart) * 1e6) / 1e6;
                            hooks.record(whole);
                        }
                    }
                    const double elapsed = log.Elapsed();
                    if (elapsed - lastShown >= 0.1) {
                        lastShown = elapsed;
                        progress.phase = elapsed < step.settleS ? "settling" : "capturing";
                        progress.stepLeftS = std::max(0.0, duration - elapsed);
                        // With 12 s steps, 5 s into one that has two after it: 7 + 24 = 31 s.
                        progress.runLeftS = progress.stepLeftS + Remaining(plan, i + 1);
                        hooks.progress(progress);
                    }
                }
            } catch (const std::exception& e) {
                // A hook that throws inside this loop ends the run here just as a failed read
                // does; the samples taken so far stay in the step.
                capture.end = StepEnd::Failed;
                capture.missedSamples = log.MissedSamples();
                run.steps.push_back(capture);
                run.failure = StepName(plan, i) + ": " + e.what();
                return run;
            }
            capture.missedSamples = log.MissedSamples();
        }
        run.steps.push_back(capture);
    }
    // Skipped steps do not prevent this; only a stop or a failure returns earlier.
    run.finished = true;
    return run;
}

} // namespace qts::tasks
