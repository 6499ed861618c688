// The plot window's datalog files: one shown in the charts, back to the live readings, and the
// span's readings (or all shown) written as a datalog.
#include "core/datalogreader.h"
#include "tasks/logseries.h"
#include "ui/common/accessibility.h"
#include "ui/common/windowhelpers.h"
#include "ui/plot/chartcanvas.h"
#include "ui/plot/frmplot.h"

#include "ui_frmplot.h"

#include <QDateTime>
#include <QDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>

namespace qts {

namespace {

// Readings per second over the newest few seconds of the buffer; nothing from one reading.
std::optional<double> RecentRate(const ReadingBuffer& buffer) {
    constexpr double kWindowSeconds = 5.0;
    if (buffer.size() < 2) {
        return std::nullopt;
    }
    const double newest = buffer.newest().seconds;
    std::size_t first = buffer.lowerBound(newest - kWindowSeconds);
    if (first + 1 >= buffer.size()) {
        first = buffer.size() - 2;
    }
    const double seconds = newest - buffer.at(first).seconds;
    if (!(seconds > 0.0)) {
        return std::nullopt;
    }
    return static_cast<double>(buffer.size() - 1 - first) / seconds;
}

} // namespace

void frmPlot::UpdateSourceText() {
    QString text;
    if (m_showingFile) {
        text = tr("%1: %2 records").arg(m_fileName).arg(m_file.size());
        if (m_fileMalformed > 0) {
            text += tr("; %1 malformed lines skipped, the first is line %2")
                        .arg(m_fileMalformed)
                        .arg(m_fileFirstMalformed);
        }
    } else {
        // The count since Clear and the rate keep moving while the buffer holds a full span.
        const std::uint64_t total = m_live.added() - m_addedAtClear;
        text = total == 1 ? tr("Live: 1 reading since Clear")
                          : tr("Live: %1 readings since Clear").arg(total);
        if (const std::optional<double> rate = RecentRate(m_live)) {
            text += tr(", %1/s").arg(Q(FormatPattern(*rate, "0.0", m_locale)));
        }
        if (m_live.dropped() > 0) {
            text += tr(" (%1 older ones dropped: buffer full)").arg(m_live.dropped());
        }
        if (m_paused) {
            text += tr(", paused");
        }
    }
    ShowSpokenText(ui->lblSource, tr("Data source"), text);
}

bool frmPlot::OpenDatalog(const QString& path) {
    HourglassGuard hourglass;
    // The reader refuses pipes, devices and folders (they would block it or hold no lines) and
    // says why it stopped, out of memory included.
    const DatalogContents contents = ReadDatalogFile(QFile::encodeName(path).toStdString());
    if (!contents.error.empty() && contents.entries.empty()) {
        Fail(tr("The datalog %1 could not be read: %2.")
                 .arg(QDir::toNativeSeparators(path), QString::fromStdString(contents.error)));
        return false;
    }
    if (!contents.error.empty()) {
        // Reading stopped part way (memory ran out): what was read is shown, and said to be part.
        Fail(tr("Only the first %1 records of %2 are shown: %3.")
                 .arg(contents.entries.size())
                 .arg(QDir::toNativeSeparators(path), QString::fromStdString(contents.error)));
    }
    if (contents.entries.empty()) {
        QString text =
            tr("The file %1 holds no datalog records").arg(QDir::toNativeSeparators(path));
        if (contents.malformedLines > 0) {
            text += tr(": %1 malformed lines, the first is line %2")
                        .arg(contents.malformedLines)
                        .arg(contents.firstMalformedLine);
        }
        Fail(text + QLatin1Char('.'));
        return false;
    }

    // The records are drawn over their times when the file has them, else over their pass
    // numbers; a file whose numbers do not rise is drawn over its record order instead.
    const bool overTime = contents.hasTime;
    const bool rising = std::is_sorted(
        contents.entries.begin(), contents.entries.end(),
        [](const DatalogEntry& a, const DatalogEntry& b) { return a.index < b.index; });
    // The Start line gives every record its UTC, so a span of it exported names its own start.
    const QDateTime start =
        QDateTime::fromString(QString::fromStdString(contents.start), Qt::ISODateWithMs);
    const bool utcKnown = overTime && start.isValid();
    const auto startUtc = std::chrono::system_clock::time_point(
        std::chrono::milliseconds(utcKnown ? start.toMSecsSinceEpoch() : 0));
    m_file = ReadingBuffer(contents.entries.size());
    m_decimator.reset(); // a new buffer in the same place
    m_file.setKeptSeconds(0.0);
    double position = 0.0;
    double lastTime = 0.0;
    for (const DatalogEntry& e : contents.entries) {
        OutputReading r;
        ++position;
        if (overTime) {
            // A record without its time stays where the one before it was.
            lastTime = std::isnan(e.time) ? lastTime : e.time;
            r.seconds = lastTime;
            if (utcKnown) {
                r.utc = startUtc + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                       std::chrono::duration<double>(lastTime));
            }
        } else {
            r.seconds = rising ? e.index : position;
        }
        std::copy(e.values.begin(), e.values.end(), r.values.begin());
        r.values[OutputIndex(ROT_OUT)] = std::numeric_limits<double>::quiet_NaN(); // not logged
        r.newData = e.newData;
        r.alarm = e.alarm;
        r.status = static_cast<std::int32_t>(
            std::clamp<std::int64_t>(e.status, std::numeric_limits<std::int32_t>::min(),
                                     std::numeric_limits<std::int32_t>::max()));
        m_file.add(r);
    }
    m_fileName = QFileInfo(path).fileName();
    m_fileMalformed = contents.malformedLines;
    m_fileFirstMalformed = contents.firstMalformedLine;
    // A span exported from the file keeps the file's account of its capture.
    m_fileHeader = {contents.date,     contents.loopDelay,  contents.samplePeriod,
                    contents.avgCount, contents.selfTestOn, contents.capture};
    m_fileSamplePeriodS = tasks::DatalogSamplePeriodS(contents);
    m_fileStart = QString::fromStdString(contents.start);
    m_fileUtc = utcKnown;
    m_showingFile = true;
    ClearSelection();
    m_channelBoxes[7]->setEnabled(false);
    ui->chartCanvas->setSeriesVisible(7, false);
    ui->cmbSpan->setEnabled(false);
    ui->cmdPause->setEnabled(false);
    ui->cmdClear->setEnabled(false);
    ui->mnuShowLive->setEnabled(true);
    m_fileOverTime = overTime;
    ui->chartCanvas->setTimeAxisLabel(overTime ? tr("Time (s)") : tr("Index"));
    ClearCursorReadout(); // the live readout says nothing about the file
    setWindowTitle(tr("Plot - %1").arg(m_fileName));
    RedrawNow();
    return true;
}

void frmPlot::ShowLive() {
    m_showingFile = false;
    ClearSelection();
    m_file = ReadingBuffer(0);
    m_decimator.reset(); // a new buffer in the same place
    m_channelBoxes[7]->setEnabled(true);
    ui->chartCanvas->setSeriesVisible(7, m_channelBoxes[7]->isChecked());
    ui->cmbSpan->setEnabled(true);
    ui->cmdPause->setEnabled(true);
    ui->cmdClear->setEnabled(true);
    ui->mnuShowLive->setEnabled(false);
    ui->chartCanvas->setTimeAxisLabel(tr("Time (s)"));
    ClearCursorReadout();
    setWindowTitle(tr("Plot"));
    RedrawNow();
}

bool frmPlot::ExportReadings(const QString& path) {
    const DatalogFormat format = ChooseDatalogFormat(m_locale);
    const SpanRecords records = SelectedSpanRecords();
    const std::vector<OutputReading>& readings = records.Readings();
    // The header the readings were taken with: a datalog's own, or the read loop's delay and the
    // part's setup as last read from it.
    DatalogHeaderInfo header = m_fileHeader;
    if (!m_showingFile) {
        header = CurrentLiveSetup().header;
        const QDate today = m_today();
        header.date = FormatShortDate(today.year(), today.month(), today.day(), m_locale);
    }
    std::string text;
    if (records.overTime && !readings.empty()) {
        // Times from the span's first record, which the Start line names.
        std::string start = UtcText(readings.front().utc);
        if (m_showingFile && !m_fileUtc) {
            start = m_fileStart.isEmpty() ? std::string("unknown") : S(m_fileStart);
        }
        text = DatalogHeader(header, format.separator, start);
        const double origin = readings.front().seconds;
        for (std::size_t i = 0; i < readings.size(); ++i) {
            const auto pass = static_cast<std::int32_t>(
                std::min<std::size_t>(i + 1, std::numeric_limits<std::int32_t>::max()));
            text += DatalogRecord(pass, readings[i].seconds - origin, readings[i], m_locale,
                                  format.separator);
            text += "\r\n";
        }
    } else {
        // A datalog without times keeps its own record numbers and has no times to write.
        text = DatalogHeader(header, format.separator);
        for (std::size_t i = 0; i < readings.size(); ++i) {
            const OutputReading& r = readings[i];
            const double index = records.overTime ? static_cast<double>(i + 1) : r.seconds;
            const auto pass = index >= 1.0 && index <= std::numeric_limits<std::int32_t>::max()
                                  ? static_cast<std::int32_t>(index)
                                  : static_cast<std::int32_t>(i + 1);
            text += DatalogRecord(pass, r, m_locale, format.separator);
            text += "\r\n";
        }
    }
    MonotonicClock clock;
    DatalogFile file(clock);
    const bool written = file.Open(S(path)) && file.Write(text);
    if (!file.Close() || !written) {
        Fail(
            tr("The readings could not be written to %1: %2.")
                .arg(QDir::toNativeSeparators(path), QString::fromStdString(file.FailureReason())));
        return false;
    }
    return true;
}

} // namespace qts
