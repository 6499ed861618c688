#include "session/readloop.h"

#include "protocol/registermap.h"
#include "registers/registertable.h"
#include "session/session.h"

#include <exception>

namespace qts {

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
    DatalogFile file(m_syncClock);
    const auto failed = [&](ReadLoopResult::End end) {
        file.Close();
        result.end = end;
        result.failureReason = file.FailureReason();
        return result;
    };
    // With the Time column the header names the first record's time: it waits for that record.
    if (logging &&
        (!file.Open(options.logPath) ||
         (!options.timeColumn && !file.Write(DatalogHeader(options.header, options.separator))))) {
        return failed(ReadLoopResult::End::OpenFailed);
    }
    double firstSeconds = 0.0;

    AppState& state = m_session.state();
    do {
        OutputReading reading;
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
        ++result.passes;
        // The record is written, the pass shown and the window served in the wait after the
        // pass: their time counts against it instead of adding to every pass.
        bool written = true;
        m_session.timing().DelayWhile(kAfterPassMs, [&] {
            if (logging) {
                if (options.timeColumn && result.passes == 1) {
                    firstSeconds = reading.seconds;
                    written = file.Write(
                        DatalogHeader(options.header, options.separator, UtcText(reading.utc)));
                }
                const std::string record =
                    options.timeColumn
                        ? DatalogRecord(result.passes, reading.seconds - firstSeconds, reading,
                                        options.locale, options.separator)
                        : DatalogRecord(result.passes, reading, options.locale, options.separator);
                written = written && file.WriteLine(record);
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
        if (options.count > 0 && result.passes >= options.count) {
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

    if (logging && options.timeColumn && result.passes == 0) {
        file.Write(DatalogHeader(options.header, options.separator)); // no record: no Start line
    }
    if (!file.Close() && logging) {
        result.end = ReadLoopResult::End::WriteFailed;
        result.failureReason = file.FailureReason();
    }
    return result;
}

} // namespace qts
