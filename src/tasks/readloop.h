#pragma once
// The main window's read loop without the window: one pass after another, each written to the
// datalog when one is kept, with the loop delay cut into ten slices so that a stop is seen soon.
// The caller provides how a pass is read (the window shows it and yields inside), the events to
// serve while the slices wait and whether to go on.
//
//   qts::tasks::ReadLoop loop(*session, syncClock);
//   qts::tasks::ReadLoopOptions options;
//   options.loopDelayMs = 10;
//   options.logPath = "Datalog_1.csv";          // empty: no datalog
//   options.header = loop.Header(today, options.loopDelayMs, locale);
//   qts::tasks::ReadLoopHooks hooks;
//   hooks.keepGoing = [&] { return !stopRequested; };
//   hooks.events = &windowEvents;                 // served while the delay's slices wait
//   hooks.onPass = [](std::int32_t pass, const qts::OutputReading& r) { ... };
//   qts::tasks::ReadLoopResult result = loop.Run(options, hooks);
#include "core/datalog.h"
#include "core/numberformat.h"
#include "core/outputreading.h"
#include "core/timing.h"
#include "platform/clock.h"

#include <cstdint>
#include <functional>
#include <string>

namespace qts {
class Session;
}

namespace qts::tasks {

struct ReadLoopOptions {
    float loopDelayMs = 10.0f;
    // The datalog file; empty: the passes are not logged.
    std::string logPath;
    DatalogHeaderInfo header;
    NumberLocale locale;
    char separator = ',';
    // Passes to run; 0: until keepGoing says stop.
    std::int32_t count = 0;
    // The Time column after Index (seconds since the first record) and the header's Start line
    // with the first record's UTC; off: the classic layout.
    bool timeColumn = false;
    // The program that logs, with its version, for a timed datalog's account of the capture
    // (interface, card, program, the registers read when the loop starts).
    std::string program;
};

struct ReadLoopHooks {
    // Reads one pass; empty: the session's part commands, without a yield. May throw: the loop
    // then ends with PartFailed.
    std::function<OutputReading()> readPass;
    // Served all through each slice of the loop delay (the slice waits for its deadline while it
    // serves them); null: the slices only wait.
    EventServer* events = nullptr;
    // Checked after every pass and around every yield; empty: always go on.
    std::function<bool()> keepGoing;
    // After every pass, once its record is written.
    std::function<void(std::int32_t pass, const OutputReading& reading)> onPass;
};

struct ReadLoopResult {
    enum class End {
        Stopped,     // keepGoing said stop, or count passes were run
        PartFailed,  // readPass threw
        CardGone,    // the USB card failed during a pass (its failure was reported)
        OpenFailed,  // the datalog could not be created or its header written
        WriteFailed, // a record, a sync or the close failed (a full disk)
    };
    End end = End::Stopped;
    std::int32_t passes = 0;
    std::string failureReason; // the system's words for a file failure
};

class ReadLoop {
public:
    // syncClock tells when the datalog is due for a sync.
    ReadLoop(Session& session, Clock& syncClock);

    // The header with the part's settings as they were last read from it (SMPL_PRD, AVG_CNT,
    // the self-test bit of MSC_CTRL); nothing is read for it.
    DatalogHeaderInfo Header(const std::string& date, float loopDelayMs,
                             const NumberLocale& locale);

    ReadLoopResult Run(const ReadLoopOptions& options, const ReadLoopHooks& hooks);

private:
    Session& m_session;
    Clock& m_syncClock;
};

} // namespace qts::tasks
