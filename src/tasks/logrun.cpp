/*
 * Runs a log from the part to a sink. RunLog checks the options, reads the part's rate and setup,
 * writes the opening, then loops over passes and ends with the closing. PacedLog says when a pass
 * is due and whether it makes a record, and LogFormatter turns the record into text. WriteLogFile
 * puts the opening and closing of a file around that run. Failures leave as exceptions, so
 * statistics are returned only for a run that ended normally.
 */
#include "tasks/logrun.h"

#include "core/datalog.h"
#include "core/numberformat.h"
#include "core/systemdate.h"
#include "protocol/registermap.h"
#include "registers/registertable.h"
#include "tasks/capturesource.h"
#include "tasks/recordcodec.h"
#include "tasks/taskerror.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace qts::tasks {

namespace {

// Logs are the same files on every system: '.' as the decimal separator, so CSV.
const NumberLocale kLocale{};

// Waits are slept in slices no longer than this, so a stop request is seen soon.
constexpr double kLongestSleepS = 0.05;

// Empty text never reaches the sink. The count given is of records written before this text, for
// the error message only.
void Put(LineSink& sink, const std::string& text, std::int64_t written) {
    if (text.empty()) {
        return;
    }
    if (!sink.Write(text)) {
        throw FileError("cannot write the log (after " + std::to_string(written) +
                        " records): the disk may be full");
    }
}

LogLayout LayoutOf(const LogOptions& options) {
    // JSON wins over the time option: with both set, the log is JSON lines.
    if (options.json) {
        return LogLayout::JsonLines;
    }
    return options.time ? LogLayout::TimedDatalog : LogLayout::Datalog;
}

} // namespace

void CheckLogOptions(const LogOptions& options, bool needsEnd) {
    // Written as a negated comparison so that NaN is refused as well; v < 0 would let it through.
    const auto bad = [](double v) { return !(v >= 0.0) || !std::isfinite(v); };
    if (options.count < 0 || bad(options.durationS) || bad(options.intervalMs)) {
        throw UsageError("count, duration and interval cannot be negative");
    }
    if (options.count > 0 && options.durationS > 0) {
        throw UsageError("give count or duration, not both");
    }
    if (needsEnd && options.count == 0 && options.durationS == 0) {
        throw UsageError("give count or duration");
    }
    // The result is dropped, so only an exception from this call has an effect. The last argument
    // stays empty, as there is no device to ask here; RunLog passes a function that gives the
    // sample period.
    CapturePace(options.count, options.durationS, options.intervalMs / 1000.0, options.newOnly,
                options.everySample, {});
}

double ReadSamplePeriodS(Session& device) {
    return SamplePeriodMs(device.Read(SMPL_PRD).count) / 1000.0;
}

// RunLog calls this once and uses the result for the header, the pace and the records, so they
// agree with each other throughout the log.
PartRate ReadPartRate(Session& device) {
    PartRate rate;
    rate.samplePeriodMs = ReadSamplePeriodS(device) * 1000.0;
    rate.avgCount = device.Read(AVG_CNT).count;
    return rate;
}

DatalogHeaderInfo LogHeaderInfo(Session& device, const LogOptions& options, const LogHooks& hooks,
                                const PartRate& rate) {
    DatalogHeaderInfo info;
    info.date = hooks.today ? hooks.today() : TodayText();
    // The delay asked for in the options, not one measured.
    info.loopDelay = FormatGeneral(options.intervalMs, kLocale);
    info.samplePeriod = FormatPattern(rate.samplePeriodMs, "0.000", kLocale);
    info.avgCount = std::to_string(rate.avgCount);
    info.selfTestOn = FieldSet(device.Read(MSC_CTRL).count, MscCtrlBits::SelfTest);
    return info;
}

// For callers without a rate at hand; it costs the extra register reads of ReadPartRate.
DatalogHeaderInfo LogHeaderInfo(Session& device, const LogOptions& options, const LogHooks& hooks) {
    return LogHeaderInfo(device, options, hooks, ReadPartRate(device));
}

std::string TodayText() {
    const std::tm local = LocalNow();
    // The date as the program writes it in the same locale; the numbers stay in the tool's
    // fixed form.
    NumberLocale dates = kLocale;
    dates.shortDateFormat = SystemShortDateFormat();
    // tm_year counts from 1900 and tm_mon from 0, so both are shifted.
    return FormatShortDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, dates);
}

LogStats RunLog(Session& device, const LogOptions& options, LineSink& sink, Clock& clock,
                const LogHooks& hooks) {
    // No end is demanded here: with neither count nor duration, the log runs until stopRequested
    // says so.
    CheckLogOptions(options, false);
    const char separator = ChooseDatalogFormat(kLocale).separator;
    const LogLayout layout = LayoutOf(options);
    // The part's rate goes with the data: in the datalog's header, in every JSON record.
    const PartRate rate = ReadPartRate(device);
    // Where the readings come from, in the layouts that have a place for it and for a broker's
    // subscribers.
    std::optional<CaptureInfo> capture;
    // A plain datalog without a record sink has no use for the capture, and is spared its register
    // reads.
    if (layout != LogLayout::Datalog || hooks.records != nullptr) {
        capture = ReadCaptureInfo(device, options.program);
    }
    const LogFormatter lines(layout,
                             layout == LogLayout::JsonLines
                                 ? DatalogHeaderInfo{}
                                 : LogHeaderInfo(device, options, hooks, rate),
                             kLocale, separator, rate, capture);
    PacedLog log(CapturePace(options.count, options.durationS, options.intervalMs / 1000.0,
                             options.newOnly, options.everySample,
                             [&] { return rate.samplePeriodMs / 1000.0; }),
                 clock);
    LogStats stats;
    // The first write comes after the rate, capture and header reads, so a device error thrown by
    // them leaves the sink untouched.
    Put(sink, lines.Opening(), 0);
    // The stop is asked before each pass and between sleep slices; a pass already begun is still
    // finished and its record written. stopRequested and progress are called untested and must be
    // set, while sleep and today may be empty.
    while (!hooks.stopRequested() && !log.Finished()) {
        if (const double wait = log.WaitBeforePass(); wait > 0) {
            if (hooks.sleep) {
                // A wait of 0.12 s is slept as about 0.05, 0.05 and 0.02 s, with the wait worked
                // out anew each time. Without a sleep hook the loop keeps polling.
                hooks.sleep(std::min(kLongestSleepS, wait));
            }
            continue;
        }
        // Taken before the read, so that Take gets the start of the pass and not its end.
        const double started = clock.Seconds();
        OutputReading pass;
        try {
            pass = device.ReadPass();
        } catch (const SessionError& e) {
            throw DeviceError(std::string(e.what()) + " (after " + std::to_string(log.Records()) +
                              " records)");
        }
        const std::optional<PacedRecord> record = log.Take(pass, started);
        if (!record) {
            continue;
        }
        const std::string text = lines.Lines(*record);
        // The log comes before the record sink, so a record the log could not take is not passed
        // on.
        Put(sink, text, stats.written);
        if (hooks.records != nullptr) {
            // In full precision: a subscriber writes from it the datalog the bench writes, byte
            // for byte.
            JsonRecord full = RecordOf(record->index, record->t, record->pass, rate, true);
            full.capture = lines.CaptureOf(*record);
            hooks.records->Put(EncodeRecord(full), record->index);
        }
        // The index doubles as the count, which relies on indexes that run from 1 without holes.
        stats.written = record->index;
        hooks.progress(stats.written, log.Elapsed());
    }
    stats.skippedPasses = log.SkippedPasses();
    stats.missedSamples = log.MissedSamples();
    Put(sink, lines.Closing(stats.written), stats.written);
    return stats;
}

LogStats WriteLogFile(Session& device, const std::string& path, const LogOptions& options,
                      Clock& clock, const LogHooks& hooks) {
    DatalogFile file(clock);
    if (!file.Open(path)) {
        throw FileError("cannot create " + path + ": " + file.FailureReason());
    }
    // The sink only refers to the file, so the file must outlive it.
    DatalogSink sink(file);
    LogStats stats;
    try {
        stats = RunLog(device, options, sink, clock, hooks);
    } catch (...) {
        // The result of this close is ignored, so the error that ended the run is the one the
        // caller sees.
        file.Close();
        throw;
    }
    // A failed close fails the whole log, even when every single write succeeded.
    if (!file.Close()) {
        throw FileError("cannot write " + path + ": the disk may be full");
    }
    return stats;
}

} // namespace qts::tasks
