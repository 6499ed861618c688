/*
 * Carries out a measuring plan: it moves the board from step to step, captures readings at each
 * and writes the results as JSON. PlanOf first yields the plan, from a file or from the generating
 * options. RunPlanCommand then sets up the part, chooses who moves the board, runs the plan
 * through hooks for stopping, progress and the datalog, and computes the results. If asked, it
 * also writes the suggested nulls and measures zero once more. The results are saved before a
 * failure or stop is reported, so a partial run keeps its captures.
 */
#include "cli/plancommand.h"

#include "cli/exitcodes.h"
#include "core/datalog.h"
#include "core/numberformat.h"
#include "sim/simcontrols.h"
#include "sim/simulation.h"
#include "tasks/capturesource.h"
#include "tasks/jsontext.h"
#include "tasks/logrun.h"
#include "tasks/partsetup.h"
#include "tasks/planpositioners.h"
#include "tasks/planresults.h"
#include "tasks/planrun.h"
#include "tasks/registernames.h"
#include "tasks/taskerror.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>

namespace qts::cli {

using namespace qts::tasks;

namespace {

// Rounds up, so a wait shows 0:00:00 only when nothing is left: 3725.2 s becomes 3726 and prints
// as 1:02:06. Negative times count as zero.
std::string TimeText(double seconds) {
    const auto s = static_cast<long long>(std::ceil(std::max(0.0, seconds)));
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    return text;
}

// Takes a fresh pass from the part at each call. The values start at SUPPLY_OUT, so a register's
// index is its distance from that one.
std::string Reading(Session& device) {
    const OutputReading pass = device.ReadPass();
    char text[96];
    std::snprintf(text, sizeof text, "X %+.2f\u00b0, Y %+.2f\u00b0",
                  pass.values[XINCL_OUT - SUPPLY_OUT], pass.values[YINCL_OUT - SUPPLY_OUT]);
    return text;
}

// The line of an operator's answer; nothing at the end of the input.
std::optional<std::string> Answer(std::istream* in) {
    std::string line;
    if (in == nullptr || !std::getline(*in, line)) {
        return std::nullopt;
    }
    // Input with Windows line ends leaves a carriage return that getline keeps; with it, "q" or
    // "y" would not match.
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

// Offsets are rounded to four decimals for display only: 0.0123456 shows as 0.0123, while the
// count is printed in full.
std::string NullList(const std::vector<NullSuggestion>& nulls) {
    std::string text;
    for (const NullSuggestion& n : nulls) {
        text += (text.empty() ? "" : ", ") + n.name + " " + std::to_string(n.count) + " (" +
                JsonNumber(std::round(n.offset * 1e4) / 1e4) + ")";
    }
    return text;
}

} // namespace

// A plan file and generating options exclude each other, and one of them must be given. A sweep, a
// tumble or a temperature list each suffice to generate; a recipe name alone does not.
Plan PlanOf(const PlanArguments& args) {
    const bool generated =
        !args.recipe.sweepAxes.empty() || args.recipe.tumble || !args.temperatures.empty();
    if (!args.planFile.empty() && generated) {
        throw UsageError("give a plan file or the options that generate one, not both");
    }
    if (!args.planFile.empty()) {
        return LoadPlanFile(args.planFile);
    }
    PlanRecipe recipe = args.recipe;
    if (!args.temperatures.empty()) {
        recipe.temperaturesC = ParseTemperatureSteps(args.temperatures);
    }
    if (recipe.name.empty()) {
        recipe.name = "generated";
    }
    if (!generated) {
        throw UsageError("give a plan file (PLAN.json) or generate one with --sweep, --tumble or "
                         "--temperatures");
    }
    return GeneratePlan(recipe);
}

int RunPlanCommand(Session& device, const Plan& plan, const PlanArguments& args,
                   CliEnvironment& env) {
    // The results file is made before the run, so a run that cannot keep them never starts.
    SaveTextFile(args.output, "{}\n");

    ApplyPlanSetup(device, plan);

    std::unique_ptr<Positioner> positioner;
    ShellCommandRunner shell;
    const char* mover = "";
    if (args.positioner == "command" && !plan.command) {
        throw UsageError("--positioner command needs a plan with a \"command\"");
    }
    // The simulator moves its board only under "auto". With "command" or "operator" this stays
    // null even for a simulated session, so those choices can be tried without hardware.
    sim::Simulation* simulation = args.positioner == "auto" ? device.simulation() : nullptr;
    if (simulation != nullptr) {
        mover = "the simulator moves its board";
        // The order of the branches decides: the simulator first, then the plan's command unless
        // the operator was asked for, and the operator for whatever remains, such as "auto" on
        // hardware with a plan that has no command.
        positioner = SimulatedBoardPositioner(simulation->controls());
    } else if (plan.command && args.positioner != "operator") {
        mover = "the plan's command moves the board";
        positioner = std::make_unique<CommandPositioner>(*plan.command, shell, env.stopRequested);
    } else {
        mover = "the operator moves the board";
        positioner = std::make_unique<OperatorPositioner>(
            plan, [&](const std::string& name, const std::string& instruction) {
                // Clears the progress line first, or the prompt would be written over its remains.
                if (env.errIsTerminal) {
                    env.err << "\r\x1b[K";
                }
                env.err << kToolName << ": " << name << ": " << instruction
                        << ", then press Enter (it reads " << Reading(device)
                        << " now; q and Enter end the run)\n"
                        << std::flush;
                const std::optional<std::string> answer = Answer(env.in);
                // True goes on to the step. An empty line counts as yes, while the end of the
                // input, q or a stop request ends the run, so a run without an operator's input
                // does not go on unattended.
                return answer && *answer != "q" && *answer != "Q" && !env.stopRequested();
            });
    }
    env.err << kToolName << ": " << plan.steps.size() << " steps, " << TimeText(plan.TotalSeconds())
            << " of settling and capture; " << mover << "\n";

    DatalogFile datalog(env.clock);
    // Stays empty when no datalog was asked for; the code below tests it to decide whether records
    // are written at all.
    std::optional<LogFormatter> formatter;
    bool datalogFailed = false;
    if (!args.datalog.empty()) {
        if (!datalog.Open(args.datalog)) {
            throw FileError("cannot create " + args.datalog + ": " + datalog.FailureReason());
        }
        LogOptions logOptions;
        logOptions.time = true;
        logOptions.everySample = true;
        LogHooks logHooks;
        logHooks.today = env.today;
        formatter.emplace(LogLayout::TimedDatalog, LogHeaderInfo(device, logOptions, logHooks),
                          NumberLocale{}, ChooseDatalogFormat(NumberLocale{}).separator);
    }

    PlanRunHooks hooks;
    hooks.control = [&] { return env.stopRequested() ? RunControl::Stop : RunControl::Go; };
    hooks.sleep = env.sleep;
    // The largest size_t matches no step, so the first step is announced too.
    std::size_t shownStep = static_cast<std::size_t>(-1);
    hooks.progress = [&](const PlanProgress& p) {
        // A terminal gets one line redrawn at each call; redirected output gets one line per step,
        // which keeps a log file short.
        if (env.errIsTerminal) {
            env.err << "\r" << kToolName << ": " << StepName(plan, p.step) << " " << p.phase << ", "
                    << TimeText(p.stepLeftS) << " left, run " << TimeText(p.runLeftS)
                    << " left\x1b[K" << std::flush;
        } else if (p.step != shownStep) {
            shownStep = p.step;
            env.err << kToolName << ": " << StepName(plan, p.step) << ", run "
                    << TimeText(p.runLeftS) << " left\n";
        }
    };
    if (formatter) {
        hooks.record = [&](const PacedRecord& record) {
            // After the first failed write no more are tried, but the run goes on, because the
            // results do not depend on the datalog.
            if (!datalogFailed && !datalog.Write(formatter->Lines(record))) {
                datalogFailed = true;
            }
        };
    }
    // Read before the run: a run that loses the part still says where its readings came from.
    CaptureInfo capture = ReadCaptureInfo(device, ProgramWithVersion(kToolName));
    PlanCaptures captures = RunPlan(device, plan, *positioner, env.clock, hooks);
    captures.capture = std::move(capture);
    if (env.errIsTerminal) {
        env.err << "\r\x1b[K";
    }
    if (formatter) {
        if (captures.steps.empty() || datalogFailed) {
            datalog.Write(formatter->Closing(0));
        }
        // Close stands first in the condition so that the file is closed even after a failed
        // write. The failure is only reported and does not change the exit code.
        if (!datalog.Close() || datalogFailed) {
            env.err << kToolName << ": cannot write " << args.datalog << ": the disk may be full\n";
        }
    }
    PlanResults results = ComputePlanResults(plan, captures);
    std::string json = PlanResultsJson(results, plan, captures);

    // The nulls are written only when the user says so, then zero is measured again.
    if (args.writeNulls && !results.nulls.empty() && captures.finished) {
        env.err << kToolName << ": write the nulls " << NullList(results.nulls)
                << " to the part? [y/N] " << std::flush;
        const std::optional<std::string> answer = Answer(env.in);
        // Everything but y, Y or yes leaves the part as it is, including a bare Enter and the end
        // of the input.
        if (answer && (*answer == "y" || *answer == "Y" || *answer == "yes")) {
            const std::vector<NullSuggestion> written = WriteNulls(device, results.nulls);
            // The check is a plan of its own with a single step at zero tilt. It takes its
            // settling band and times from the original plan, so both zero readings are made under
            // like conditions.
            Plan check;
            check.name = plan.name + " (check)";
            check.settleBandDeg = plan.settleBandDeg;
            PlanStep zero;
            zero.tiltXDeg = 0.0;
            zero.tiltYDeg = 0.0;
            zero.role = StepRole::Check;
            zero.label = "zero after the nulls";
            zero.settleS = plan.steps.front().settleS;
            zero.captureS = plan.steps.front().captureS;
            check.steps.push_back(zero);
            ResolveReferences(check);
            const PlanCaptures after = RunPlan(device, check, *positioner, env.clock, hooks);
            if (env.errIsTerminal) {
                env.err << "\r\x1b[K";
            }
            json = PlanResultsJson(results, plan, captures, NullCheckOf(results, written, after));
        } else {
            env.err << kToolName << ": the nulls were not written\n";
        }
    }
    // Replaces the empty object written at the start, so a results file still holding {} belongs
    // to a run that did not get this far.
    SaveTextFile(args.output, json);
    for (const std::string& note : results.notes) {
        env.err << kToolName << ": " << note << "\n";
    }
    env.err << kToolName << ": " << captures.steps.size() << " of " << plan.steps.size()
            << " steps captured; results in " << args.output << "\n";
    // A failure is tested ahead of an unfinished run, so the user reads its cause and not just
    // that the run stopped; both return exit code 1.
    if (!captures.failure.empty()) {
        env.err << kToolName << ": " << captures.failure << "\n";
        return kExitDeviceOrFile;
    }
    if (!captures.finished) {
        env.err << kToolName << ": stopped; what was captured is in the results\n";
        return kExitDeviceOrFile;
    }
    return kExitOk;
}

} // namespace qts::cli
