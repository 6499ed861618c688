#pragma once
// The positioners a run on hardware takes: the operator, asked at each step, and the plan's own
// command (a rotary table, a climate chamber) run with the step's values. The simulator's is
// the front end's (it alone knows the part is simulated).
#include "tasks/planrun.h"

#include <functional>
#include <memory>
#include <string>

namespace qts::sim {
class SimControls;
}

namespace qts::tasks {

// "Turn the board to X +30.0°, Y 0.0°, rotation 0.0°" (and "set the temperature to 45 °C").
std::string StepInstruction(const PlanStep& step);

// Asks the operator at each step. ask gets the step's name and instruction and returns once the
// board is there; false when the operator ends the run (UsageError "the operator ended the run").
class OperatorPositioner final : public Positioner {
public:
    using Ask = std::function<bool(const std::string& stepName, const std::string& instruction)>;
    OperatorPositioner(const Plan& plan, Ask ask) : m_plan(plan), m_ask(std::move(ask)) {}
    void MoveTo(const PlanStep& step, std::size_t index, std::size_t steps) override;

private:
    const Plan& m_plan;
    Ask m_ask;
};

struct CommandResult {
    bool started = false;  // the command could be started at all
    int exitCode = 0;      // its exit code (or 128 + the signal that ended it)
    bool timedOut = false; // it ran past the time-out and was ended
    bool stopped = false;  // a stop request ended it
    std::string output;    // standard output and error together, at most kMaxOutputBytes
    std::string failure;   // why it could not be started
    static constexpr std::size_t kMaxOutputBytes = 64 * 1024;
};

// Runs one command line through the system's shell, ending it (and what it started) after the
// time-out or on a stop request.
class CommandRunner {
public:
    virtual ~CommandRunner() = default;
    virtual CommandResult Run(const std::string& commandLine, double timeoutS,
                              const std::function<bool()>& stopRequested) = 0;
};

// The system's: /bin/sh -c with a process group of its own (POSIX); on Windows, refused.
class ShellCommandRunner final : public CommandRunner {
public:
    CommandResult Run(const std::string& commandLine, double timeoutS,
                      const std::function<bool()>& stopRequested) override;
};

// The plan's command with {x} {y} {rotation} {temperature} {step} replaced by the step's values
// (plain decimals; {temperature} is empty when the step sets none).
std::string StepCommandLine(const StepCommand& command, const PlanStep& step, std::size_t index);

// Whether output is text a program meant to print: valid UTF-8 without control characters
// other than tab, carriage return and line feed.
bool IsPlainText(const std::string& output);

// Runs the plan's command at each step; DeviceError naming the command and what went wrong
// (exit code, time-out, output that is no text or lacks the expected words).
class CommandPositioner final : public Positioner {
public:
    CommandPositioner(StepCommand command, CommandRunner& runner,
                      std::function<bool()> stopRequested)
        : m_command(std::move(command)), m_runner(runner),
          m_stopRequested(std::move(stopRequested)) {}
    void MoveTo(const PlanStep& step, std::size_t index, std::size_t steps) override;

private:
    StepCommand m_command;
    CommandRunner& m_runner;
    std::function<bool()> m_stopRequested;
};

// Moves the simulated board (and its temperature, where the step names one) through the
// simulator's controls, as the simulator window does; the front end that made the simulation
// hands its controls in.
std::unique_ptr<Positioner> SimulatedBoardPositioner(sim::SimControls& controls);

} // namespace qts::tasks
