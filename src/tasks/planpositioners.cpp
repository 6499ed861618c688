/*
 * Brings the board to a plan step's reference position by asking a person, by running a shell
 * command or by setting the simulator's board. All three read step.reference, so ResolveReferences
 * must have filled it first. For a command, StepCommandLine puts in the step's values, a
 * CommandRunner runs the line, and MoveTo turns an unsuccessful CommandResult into a DeviceError.
 * The operator gets the same values as a sentence, and a refusal becomes a UsageError.
 */
#include "tasks/planpositioners.h"

#include "sim/simcontrols.h"

#include "tasks/jsontext.h"
#include "tasks/taskerror.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#ifndef _WIN32
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace qts::tasks {

namespace {

// The sign is forced so that +30.0° and -30.0° are hard to confuse; an exact zero, negative zero
// included, is shown without one.
std::string Degrees(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%+.1f\u00b0", value);
    return value == 0.0 ? std::string("0.0\u00b0") : std::string(text);
}

// The first line of a command's output, shortened, for a message.
std::string FirstLine(const std::string& output) {
    std::string line = output.substr(0, output.find('\n'));
    if (line.size() > 200) {
        line = line.substr(0, 200) + "...";
    }
    return line;
}

} // namespace

// A move names all three angles, held ones included, while the temperature appears only when this
// step itself gives one. A step that gives neither yields an empty string.
std::string StepInstruction(const PlanStep& step) {
    std::string text;
    if (step.Moves()) {
        text = "turn the board to X " + Degrees(step.reference.tiltXDeg) + ", Y " +
               Degrees(step.reference.tiltYDeg) + ", rotation " +
               Degrees(step.reference.rotationDeg);
    }
    if (step.temperatureC) {
        text += (text.empty() ? "set" : " and set") + std::string(" the temperature to ") +
                JsonNumber(*step.temperatureC) + " \u00b0C";
    }
    return text;
}

// m_plan is a reference, so the plan must outlive the positioner.
void OperatorPositioner::MoveTo(const PlanStep& step, std::size_t index, std::size_t /*steps*/) {
    if (!m_ask(StepName(m_plan, index), StepInstruction(step))) {
        throw UsageError("the operator ended the run");
    }
}

// Walks the template once and doesn't look again at text it has put in, so a value can't be taken
// for a key. For index 4, "go {step} {speed}" becomes "go 5 {speed}": braces that match no key are
// copied as they are.
std::string StepCommandLine(const StepCommand& command, const PlanStep& step, std::size_t index) {
    const std::pair<const char*, std::string> values[] = {
        {"{x}", JsonNumber(step.reference.tiltXDeg)},
        {"{y}", JsonNumber(step.reference.tiltYDeg)},
        {"{rotation}", JsonNumber(step.reference.rotationDeg)},
        {"{temperature}",
         step.reference.temperatureC ? JsonNumber(*step.reference.temperatureC) : std::string()},
        {"{step}", std::to_string(index + 1)},
    };
    std::string line;
    for (std::size_t i = 0; i < command.run.size();) {
        bool replaced = false;
        for (const auto& [key, value] : values) {
            const std::string_view k(key);
            if (command.run.compare(i, k.size(), k) == 0) {
                line += value;
                i += k.size();
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            line += command.run[i++];
        }
    }
    return line;
}

bool IsPlainText(const std::string& output) {
    std::size_t i = 0;
    while (i < output.size()) {
        const auto c = static_cast<unsigned char>(output[i]);
        if (c < 0x80) {
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
                return false;
            }
            if (c == 0x7F) {
                return false;
            }
            ++i;
            continue;
        }
        // The lead byte gives the sequence's length. Bytes 0x80 to 0xC1 get 0, being continuation
        // bytes or the start of overlong forms. The size test must come before the loop below,
        // which would otherwise read past the end.
        const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        if (length == 0 || c > 0xF4 || i + length > output.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(output[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

void CommandPositioner::MoveTo(const PlanStep& step, std::size_t index, std::size_t /*steps*/) {
    const std::string line = StepCommandLine(m_command, step, index);
    const CommandResult r = m_runner.Run(line, m_command.timeoutS, m_stopRequested);
    const std::string named = "the command \"" + line + "\"";
    // A command killed on a stop or a time-out also has a non-zero exit code (137 after SIGKILL in
    // ShellCommandRunner), so those flags are looked at before exitCode, or the message would name
    // the wrong cause.
    if (!r.started) {
        throw DeviceError(named + " could not be started: " + r.failure);
    }
    if (r.stopped) {
        throw DeviceError(named + " was ended by the stop request");
    }
    if (r.timedOut) {
        throw DeviceError(named + " did not finish within " + JsonNumber(m_command.timeoutS) +
                          " s and was ended");
    }
    if (!IsPlainText(r.output)) {
        throw DeviceError(named + " printed output that is not text (control characters or "
                                  "bytes that are no UTF-8)");
    }
    if (r.exitCode != 0) {
        const std::string said = FirstLine(r.output);
        throw DeviceError(named + " failed with exit code " + std::to_string(r.exitCode) +
                          (said.empty() ? std::string() : ": " + said));
    }
    if (!m_command.expect.empty() && r.output.find(m_command.expect) == std::string::npos) {
        const std::string said = FirstLine(r.output);
        throw DeviceError(named + " did not print \"" + m_command.expect + "\"" +
                          (said.empty() ? std::string(" (it printed nothing)")
                                        : " (it printed \"" + said + "\")"));
    }
}

#ifdef _WIN32
CommandResult ShellCommandRunner::Run(const std::string& /*commandLine*/, double /*timeoutS*/,
                                      const std::function<bool()>& /*stopRequested*/) {
    CommandResult r;
    r.failure = "step commands are not available in the Windows build";
    return r;
}
#else
CommandResult ShellCommandRunner::Run(const std::string& commandLine, double timeoutS,
                                      const std::function<bool()>& stopRequested) {
    CommandResult r;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        r.failure = std::string("no pipe: ") + std::strerror(errno);
        return r;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        r.failure = std::string("cannot fork: ") + std::strerror(errno);
        close(pipeFds[0]);
        close(pipeFds[1]);
        return r;
    }
    if (pid == 0) {
        setpgid(0, 0); // its own group, so a time-out ends what it started too
        dup2(pipeFds[1], STDOUT_FILENO);
        dup2(pipeFds[1], STDERR_FILENO);
        const int devNull = open("/dev/null", O_RDONLY);
        if (devNull >= 0) {
            dup2(devNull, STDIN_FILENO);
        }
        execl("/bin/sh", "sh", "-c", commandLine.c_str(), static_cast<char*>(nullptr));
        // Reached only if execl fails; _exit skips the exit handlers inherited from the parent.
        _exit(127);
    }
    // Set from both sides, since either process may run first and the group must exist before it
    // can be killed.
    setpgid(pid, pid);
    // While the parent held a write end, read would never report end of file.
    close(pipeFds[1]);
    r.started = true;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutS);
    bool open = true;
    while (open) {
        if (stopRequested && stopRequested()) {
            r.stopped = true;
            break;
        }
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            r.timedOut = true;
            break;
        }
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count();
        pollfd p{pipeFds[0], POLLIN, 0};
        // Waits at most 50 ms so that a stop request is noticed while the command is silent. The
        // added 1 ms keeps a remainder under a millisecond from turning into a busy loop.
        const int ready = poll(&p, 1, static_cast<int>(std::min<long long>(ms + 1, 50)));
        if (ready < 0 && errno != EINTR) {
            break;
        }
        if (ready > 0) {
            char buffer[4096];
            const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
            if (got > 0) {
                // Past the limit room is 0 and the bytes are dropped, but reading goes on, because
                // a full pipe would block the command.
                const std::size_t room = CommandResult::kMaxOutputBytes - r.output.size();
                r.output.append(buffer, std::min(room, static_cast<std::size_t>(got)));
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                // End of file comes when the last holder of the write end closes it, so a
                // background child can keep the loop going until the time-out.
                open = false;
            }
        }
    }
    close(pipeFds[0]);
    if (r.timedOut || r.stopped) {
        // The negative pid addresses the whole group. It comes before waitpid, as the number can't
        // be reused until the child is reaped.
        kill(-pid, SIGKILL);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status)
                                   : (WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1);
    return r;
}
#endif

std::unique_ptr<Positioner> SimulatedBoardPositioner(sim::SimControls& controls) {
    return std::make_unique<FunctionPositioner>([&controls](const PlanStep& step, std::size_t) {
        // Starts from the board's present state, so what the step doesn't set keeps its value, the
        // temperature included when the step has none. The lambda holds a reference: controls must
        // outlive the positioner.
        sim::SimPhysics board = controls.Board();
        board.tiltXDeg = step.reference.tiltXDeg;
        board.tiltYDeg = step.reference.tiltYDeg;
        board.rotationDeg = step.reference.rotationDeg;
        if (step.reference.temperatureC) {
            board.temperatureC = *step.reference.temperatureC;
        }
        controls.SetBoard(board);
    });
}

} // namespace qts::tasks
