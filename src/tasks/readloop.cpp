#include "tasks/readloop.h"

#include "tasks/capturesource.h"
#include "tasks/pacedlog.h"

#include "protocol/registermap.h"
#include "registers/registertable.h"
#include "session/session.h"

#include <exception>

namespace qts::tasks {

namespace {
// Each pass ends with this wait before its record, in ms.
constexpr float kAfterPassMs = 1.0f;
// The loop delay is waited in this many slices, with a yield before each.
constexpr int kDelaySlices = 10;
} // namespace

ReadLoop::ReadLoop(Session& session, Clock& syncClock)
    : m_session(session), m_syncClock(syncClock) {}

DatalogHeaderInfo ReadLoop::Header(const std::string& date, float loopDelayMs,
                                   const NumberLocale& locale) {
    PartCommands& part = m_session.part();
    DatalogHeaderInfo header;
    header.date = date;
    header.loopDelay = FormatGeneral(loopDelayMs, locale);
    header.samplePeriod = FormatPattern(SamplePeriodMs(part.KeptSamplePeriod()), "0.000", locale);
    header.avgCount = FormatGeneral(part.KeptAveraging(), locale);
    header.selfTestOn = FieldSet(m_session.state().MscCtrlValue, MscCtrlBits::SelfTest);
    return header;
}

ReadLoopResult ReadLoop::Run(const ReadLoopOptions& options, const ReadLoopHooks& hooks) {
    ReadLoopResult result;
    const auto keepGoing = [&] { return !hooks.keepGoing || hooks.keepGoing(); };
    const bool logging = !options.logPath.empty();
    std::optional<CaptureInfo> capture;
    if (logging && options.timeColumn) {
        capture = ReadCaptureInfo(m_session, options.program);
    }
    const LogFormatter lines(options.timeColumn ? LogLayout::TimedDatalog : LogLayout::Datalog,
                             options.header, options.locale, options.separator, std::nullopt,
                             capture);
    DatalogFile file(m_syncClock);
    const auto failed = [&](ReadLoopResult::End end) {
        file.Close();
        result.end = end;
        result.failureReason = file.FailureReason();
        return result;
    };
    const auto write = [&](const std::string& text) { return text.empty() || file.Write(text); };
    if (logging && (!file.Open(options.logPath) || !write(lines.Opening()))) {
        return failed(ReadLoopResult::End::OpenFailed);
    }
    // Every pass is a record; the loop's own delay paces it.
    PaceOptions pace;
    pace.count = options.count;
    PacedLog log(pace, m_session.clock());

    AppState& state = m_session.state();
    do {
        OutputReading reading;
        const double started = m_session.clock().Seconds();
        try {
            reading = hooks.readPass ? hooks.readPass() : m_session.part().ReadOutputs();
        } catch (const std::exception&) {
            file.Close();
            result.end = ReadLoopResult::End::PartFailed; // the part failed, not the file
            return result;
        }
        if (state.Interface == Interface::UsbCard && !state.SelectedCard.Present) {
            // The card has gone (its failure was reported): what came back is no reading.
            result.end = ReadLoopResult::End::CardGone;
            break;
        }
        const PacedRecord record = *log.Take(reading, started);
        result.passes = static_cast<std::int32_t>(record.index);
        // The record is written, the pass shown and the window served in the wait after the
        // pass: their time counts against it instead of adding to every pass.
        bool written = true;
        m_session.timing().DelayWhile(kAfterPassMs, [&] {
            if (logging) {
                written = write(lines.Lines(record));
                if (!written) {
                    return;
                }
            }
            if (hooks.onPass) {
                hooks.onPass(result.passes, reading);
            }
            if (hooks.events != nullptr) {
                hooks.events->ServePending();
            }
        });
        if (!written) {
            return failed(ReadLoopResult::End::WriteFailed);
        }
        if (log.Finished()) {
            break;
        }
        for (int slice = 0; slice < kDelaySlices && keepGoing(); ++slice) {
            const float sliceMs = options.loopDelayMs / static_cast<float>(kDelaySlices);
            if (hooks.events != nullptr) {
                // The time spent serving the window counts against the slice, never on top.
                if (!m_session.timing().DelayServing(sliceMs, *hooks.events, keepGoing)) {
                    break;
                }
            } else {
                m_session.timing().DelayMs(sliceMs);
            }
            if (logging && !file.SyncIfDue()) {
                return failed(ReadLoopResult::End::WriteFailed);
            }
        }
    } while (keepGoing());

    if (logging) {
        write(lines.Closing(result.passes));
    }
    if (!file.Close() && logging) {
        result.end = ReadLoopResult::End::WriteFailed;
        result.failureReason = file.FailureReason();
    }
    return result;
}

} // namespace qts::tasks
