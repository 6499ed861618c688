#pragma once
// The plot window: the eight outputs as live strip charts grouped by unit, and the viewer for
// datalog files. Readings arrive through AddReading; the window sends nothing to the part.
#include "core/datalog.h"
#include "core/numberformat.h"
#include "core/outputreading.h"
#include "platform/prompter.h"
#include "ui/plot/decimation.h"
#include "ui/plot/framepacer.h"
#include "ui/plot/model/span.h"
#include "ui/plot/readingbuffer.h"

#include <QDate>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QTimer>

#include <QPointer>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QCheckBox;
class QDoubleSpinBox;

namespace qts {

class ChartCanvas;
class frmAnalysis;
struct ReportContext;

namespace Ui {
class frmPlot;
}

// What the program tells the window about the live readings: the datalog header's facts (the read
// loop's delay and the part's setup as last read from it; the date is the window's own) and the
// part's sample period, nothing until SMPL_PRD was read.
struct LiveSetup {
    DatalogHeaderInfo header;
    std::optional<double> samplePeriodS;
};

class frmPlot final : public QMainWindow {
    Q_OBJECT
public:
    frmPlot(const NumberLocale& locale, Prompter& prompter, QWidget* parent = nullptr);
    ~frmPlot() override;

    // Takes one reading into the live buffer, also while paused or while a file is shown.
    void AddReading(const OutputReading& reading);
    // The time span the charts show when the window opens: what readings taken before it
    // opened are worth keeping for it.
    static double DefaultSpanSeconds();

    // Shows a datalog file in the charts. False, with a message naming the cause, when the file
    // cannot be read or holds no readings.
    bool OpenDatalog(const QString& path);
    // Back from a file to the live readings.
    void ShowLive();
    // The charts as PNG, SVG or PDF, chosen by the file's extension.
    bool ExportCharts(const QString& path);
    // The span's readings (every reading shown without a span) as a datalog with the Time column
    // and Start line, and the header the readings were taken with: the loop delay and the
    // part's setup as last read, or a datalog's own. A datalog without times is written without
    // them.
    bool ExportReadings(const QString& path);

    // The span to analyse, in the charts' time (or index) coordinate; shown on every chart.
    // Either end NaN: no span, and the analysis takes every reading shown.
    void SetSelection(double from, double to);
    void SelectAll();
    void ClearSelection();
    std::pair<double, double> Selection() const { return {m_span.start, m_span.end}; }
    const Span& SelectedSpan() const { return m_span; }
    bool HasSelection() const;
    // "Span 12.000 s to 72.000 s: 60.000 s, 6000 records", as the window shows it.
    QString SelectionDescription() const;
    // The readings inside the span (ends included), or all shown without a span. A span's
    // readings are copied when it is chosen: the live buffer moving on leaves them as they were.
    std::vector<OutputReading> SelectedReadings() const;
    // The same as the analysis takes them, with the part's sample period.
    SpanRecords SelectedSpanRecords() const;
    // The part's sample period of the readings shown: as last read from it, or the datalog's.
    std::optional<double> ShownSamplePeriodS() const;
    // Whether the readings shown carry times (live, or a datalog with a Time column) rather than
    // record numbers.
    bool ShownOverTime() const;
    // Opens (or raises) the analysis view on the span.
    frmAnalysis& cmdAnalysis_Click();
    frmAnalysis* AnalysisWindow() const;
    // The evaluation report of the span as PDF; false, with a message, when it cannot be written.
    bool SaveReport(const QString& path);
    // What the report says about the interface, the card and the part's registers; the program
    // supplies it (the window itself never talks to the part).
    void setReportContextSource(std::function<ReportContext()> source);
    // Where the analysis view remembers the report's DUT, serial, operator and folder (see
    // frmAnalysis::SetPreferencesFile); without a call, nowhere.
    void setPreferencesFile(const std::string& file);
    // True when the analysis view has nothing unsaved or the user chose to save or discard it.
    bool ConfirmDiscard();
    // The loop delay and the part's setup for the live readings; without one, unknown.
    void setLiveSetupSource(std::function<LiveSetup()> source);

    void cmdPause_Click();
    void cmdClear_Click();
    void cmbSpan_Change();

    bool Paused() const { return m_paused; }
    bool ShowingFile() const { return m_showingFile; }
    const ReadingBuffer& LiveReadings() const { return m_live; }
    const ReadingBuffer& FileReadings() const { return m_file; }
    ChartCanvas& Canvas();
    // Draws at once what the next frame would draw.
    void RedrawNow();
    void setDateSource(std::function<QDate()> today) { m_today = std::move(today); }
    // Where File -> Open Datalog starts: the folder the program writes its logs to.
    void setDatalogFolder(const QString& folder);

signals:
    // The span changed: a drag ended, an end was typed, Select All, or the readings shown changed.
    void selectionChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ConnectControls();
    const ReadingBuffer& Shown() const { return m_showingFile ? m_file : m_live; }
    double SpanSeconds() const;
    void ScheduleRedraw();
    double FrameClockSeconds() const;
    void ApplyChannel(int channel, bool visible);
    void ApplyScaleMode(int chart);
    void ShowCursorReadout(double t);
    void UpdateSourceText();
    void ClearCursorReadout();
    QString Fixed(double value) const;
    void Fail(const QString& text);

    void ConnectSelection();
    void ConnectAnalysis();
    void GiveSpanToAnalysis();
    bool ChooseAndSaveReport();
    void UpdateSelectionText();
    std::pair<std::size_t, std::size_t> SelectedIndexRange() const;
    // The readings of the span now under the mouse or chosen, copied from the buffer shown.
    SpanRecords CopyShown(const Span& span) const;
    LiveSetup CurrentLiveSetup() const;
    void UpdateRatesText();

    std::unique_ptr<Ui::frmPlot> ui;
    NumberLocale m_locale;
    Prompter& m_prompter;
    std::function<QDate()> m_today;

    ReadingBuffer m_live;
    ReadingBuffer m_file{0};
    double m_liveOrigin = 0.0;
    bool m_haveOrigin = false;
    std::uint64_t m_addedAtClear = 0; // m_live.added() when Clear was last pressed
    bool m_paused = false;
    bool m_showingFile = false;
    bool m_fileOverTime =
        false; // the file shown has times: its readings sit at them, not at passes
    double m_pausedEnd = 0.0;
    QString m_fileName;
    std::size_t m_fileMalformed = 0;
    std::size_t m_fileFirstMalformed = 0;
    DatalogHeaderInfo m_fileHeader;
    std::optional<double> m_fileSamplePeriodS;
    QString m_fileStart;    // the file's Start line as written
    bool m_fileUtc = false; // the file's readings carry their UTC (its Start line was read)
    QString m_datalogFolder;

    std::array<QCheckBox*, kChannelCount> m_channelBoxes{};
    std::array<QCheckBox*, 4> m_autoscaleBoxes{};
    std::array<QDoubleSpinBox*, 4> m_minBoxes{};
    std::array<QDoubleSpinBox*, 4> m_maxBoxes{};
    IncrementalDecimator m_decimator;
    std::array<SeriesPoints, kChannelCount> m_points;

    QTimer m_redrawTimer;
    QElapsedTimer m_frameClock;
    FramePacer m_pacer;

    Span m_span;        // the span selected; while a drag goes on, the one under the mouse
    SpanRecords m_held; // the chosen span's readings, copied when it was chosen
    bool m_settingSelection = false;
    QPointer<frmAnalysis> m_analysis;
    std::function<ReportContext()> m_reportContext;
    std::optional<std::string> m_preferencesFile;
    std::function<LiveSetup()> m_liveSetup;
};

} // namespace qts
