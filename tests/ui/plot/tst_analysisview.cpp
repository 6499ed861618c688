// The span and the analysis view as an engineer uses them: a span dragged or typed over a known
// step gives the step's mean, the view shows the analysis library's figures for the same
// records, the exports open again, and the evaluation report is a PDF whose text holds the
// part's setup and the plots.
#include "analysis/channelreport.h"
#include "app/plotlink.h"
#include "platform/prompter.h"
#include "protocol/registermap.h"
#include "tests/ui/simstack.h"
#include "ui/common/windowhelpers.h"
#include "ui/main/frmmain.h"
#include "ui/plot/chartcanvas.h"
#include "ui/plot/frmanalysis.h"
#include "ui/plot/frmplot.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QTimer>

#include <cmath>
#include <random>

using namespace qts;
using namespace qts::test;

namespace {

constexpr int kXIncl = 5;
constexpr int kTemp = 4;
constexpr double kRate = 100.0; // readings per second

// XINCL_OUT at +30 for the first five seconds, then at -30; every reading new.
OutputReading Step(int i) {
    OutputReading r;
    r.seconds = 50.0 + i / kRate;
    r.values = {5.0, 0.5, -0.5, 1.25, 25.0, i < 500 ? 30.0 : -30.0, 1.0, 2.0};
    r.newData = true;
    return r;
}

// Noise on every channel, a temperature ramp the inclination follows, and every third reading
// a repeat flagged Old.
// temperatureSpan: how far TEMP_OUT ramps over the run, in degrees.
std::vector<OutputReading> NoisyRun(int count, double temperatureSpan = 10.0) {
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 0.01);
    std::vector<OutputReading> run;
    OutputReading last;
    for (int i = 0; i < count; ++i) {
        OutputReading r;
        r.seconds = i / kRate;
        if (i % 3 == 2) {
            r.values = last.values;
            r.newData = false;
        } else {
            const double temp = 20.0 + temperatureSpan * i / count;
            for (double& v : r.values) {
                v = noise(random);
            }
            r.values[kTemp] += temp;
            r.values[kXIncl] += 1.0 + 0.002 * temp;
            r.newData = true;
        }
        last = r;
        run.push_back(r);
    }
    return run;
}

struct ViewFixture {
    ViewFixture() : plot(NumberLocale{}, prompter) {
        plot.resize(1100, 760);
        plot.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plot));
    }
    frmAnalysis& OpenView() {
        frmAnalysis& view = plot.cmdAnalysis_Click();
        view.WaitForFigures();
        return view;
    }
    template <typename T> T* Find(const char* name) {
        return plot.findChild<T*>(QLatin1String(name));
    }
    ScriptedPrompter prompter;
    frmPlot plot;
};

double XInclMean(const frmAnalysis& view) {
    for (const ChannelFigures& f : view.Figures()) {
        if (f.channel == kXIncl) {
            return f.report.statistics.mean;
        }
    }
    return std::nan("");
}

// The canvas x coordinate of time t in the top chart.
QPoint PointAt(ChartCanvas& canvas, double t) {
    const auto [low, high] = canvas.valueRange(0);
    return canvas.pixelOf(0, t, (low + high) / 2).toPoint();
}

QWidget* PlotArea(ChartCanvas& canvas) {
    return canvas.findChild<QWidget*>(QStringLiteral("chartPlot"));
}

// A whole PDF file: its header and its end-of-file mark. Poppler's tools are Linux programs
// that a Windows build of these tests (under wine) cannot start; there this is what is checked,
// and the pages and text are left to the Linux run.
[[maybe_unused]] bool WholePdf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray bytes = file.readAll();
    return bytes.startsWith("%PDF-") && bytes.trimmed().endsWith("%%EOF");
}

QString PdfText(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

class TestAnalysisView : public QObject {
    Q_OBJECT
private slots:
    void typedSpanOverStep_data();
    void typedSpanOverStep();
    void draggedSpanOverStep();
    void spanFollowsTheSource();
    void timedDatalogIsAnalysedOverItsTimes();
    void figuresAreTheLibrarys();
    void aTempcoNotSignificantIsSaidSo();
    void newOnlyLeavesOutOld();
    void noiseNoteFollowsThePartsRate_data();
    void noiseNoteFollowsThePartsRate();
    void runsSideBySide();
    void exportsOpenAgain_data();
    void exportsOpenAgain();
    void reportHoldsSetupAndPlots();
    void plotsAreReadable();
    void markLabelsNeverOverlap();
    void logAxesLabelEveryDecadeOnce_data();
    void logAxesLabelEveryDecadeOnce();
    void reportWithoutPartSaysWhy();
    void unsavedWorkIsNotLostUnasked();
    void exitAsksForUnsavedWork();
    void reportNameAndIdentityAreKept();
    void limitsFileLoadsAndSaves();
    void namesAndTabOrder();
    void screenReaderReachesTheFigures();
};

void TestAnalysisView::typedSpanOverStep_data() {
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::addColumn<double>("mean");
    QTest::addColumn<int>("records");
    QTest::newRow("before the step") << 51.0 << 54.0 << 30.0 << 301;
    QTest::newRow("after the step") << 56.0 << 59.0 << -30.0 << 301;
    QTest::newRow("ends typed the wrong way round") << 59.0 << 56.0 << -30.0 << 301;
    // 50.00 .. 54.99 at +30 and 55.00 .. 55.99 at -30.
    QTest::newRow("across the step") << 50.0 << 55.995 << 20.0 << 600;
}

void TestAnalysisView::typedSpanOverStep() {
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(double, mean);
    QFETCH(int, records);
    ViewFixture f;
    for (int i = 0; i < 1000; ++i) {
        f.plot.AddReading(Step(i));
    }
    // Live times start at the first reading.
    f.Find<QDoubleSpinBox>("spnSelStart")->setValue(from - 50.0);
    f.Find<QDoubleSpinBox>("spnSelEnd")->setValue(to - 50.0);
    QCOMPARE(f.plot.SelectedReadings().size(), std::size_t(records));
    QVERIFY(
        f.Find<QLabel>("lblSelection")->text().contains(QStringLiteral("%1 records").arg(records)));
    const auto [t0, t1] = f.plot.Canvas().selection();
    QCOMPARE(t0, std::min(from, to) - 50.0);
    QCOMPARE(t1, std::max(from, to) - 50.0);
    frmAnalysis& view = f.OpenView();
    QVERIFY(std::abs(XInclMean(view) - mean) < 1e-9);
}

void TestAnalysisView::draggedSpanOverStep() {
    ViewFixture f;
    for (int i = 0; i < 1000; ++i) {
        f.plot.AddReading(Step(i));
    }
    f.Find<QComboBox>("cmbSpan")->setCurrentIndex(0); // 10 s: the whole step in view
    f.plot.RedrawNow();
    ChartCanvas& canvas = f.plot.Canvas();
    QWidget* area = PlotArea(canvas);
    const QPoint from = area->mapFrom(&canvas, PointAt(canvas, 6.0));
    const QPoint to = area->mapFrom(&canvas, PointAt(canvas, 9.0));
    QTest::mousePress(area, Qt::LeftButton, {}, from);
    QTest::mouseMove(area, (from + to) / 2);
    QTest::mouseMove(area, to);
    QTest::mouseRelease(area, Qt::LeftButton, {}, to);
    const auto [t0, t1] = f.plot.Selection();
    // Within a pixel column of where the mouse went.
    const double column = 10.0 / canvas.dataColumns();
    QVERIFY2(std::abs(t0 - 6.0) <= 2 * column && std::abs(t1 - 9.0) <= 2 * column,
             qPrintable(QStringLiteral("%1 .. %2").arg(t0).arg(t1)));
    QCOMPARE(canvas.selection(), f.plot.Selection());
    frmAnalysis& view = f.OpenView();
    QCOMPARE(XInclMean(view), -30.0);

    // A click that does not move keeps the span.
    QTest::mouseClick(area, Qt::LeftButton, {}, area->mapFrom(&canvas, PointAt(canvas, 2.0)));
    QCOMPARE(f.plot.Selection(), std::make_pair(t0, t1));

    // Select All takes every reading; the view follows while open.
    QSignalSpy ready(&view, &frmAnalysis::figuresReady);
    QTest::mouseClick(f.Find<QPushButton>("cmdSelectAll"), Qt::LeftButton);
    QCOMPARE(f.plot.SelectedReadings().size(), std::size_t(1000));
    view.WaitForFigures();
    QVERIFY(std::abs(XInclMean(view)) < 1e-9);
}

void TestAnalysisView::spanFollowsTheSource() {
    QTemporaryDir dir;
    ViewFixture f;
    for (int i = 0; i < 1000; ++i) {
        f.plot.AddReading(Step(i));
    }
    f.plot.SetSelection(1.0, 2.0);
    QVERIFY(f.plot.HasSelection());
    // Clear drops the readings, and with them the span.
    QTest::mouseClick(f.Find<QPushButton>("cmdClear"), Qt::LeftButton);
    QVERIFY(!f.plot.HasSelection());
    QVERIFY(f.Find<QLabel>("lblSelection")->text().startsWith(QStringLiteral("No span")));
    // A datalog shown starts without a span, over the times it was exported with (from 0).
    for (int i = 0; i < 1000; ++i) {
        f.plot.AddReading(Step(i));
    }
    const QString path = dir.filePath(QStringLiteral("run.csv"));
    QVERIFY(f.plot.ExportReadings(path));
    f.plot.SetSelection(1.0, 2.0);
    QVERIFY(f.plot.OpenDatalog(path));
    QVERIFY(!f.plot.HasSelection());
    f.plot.SetSelection(1.0, 1.995);
    QCOMPARE(f.plot.SelectedReadings().size(), std::size_t(100));
    QTest::mouseClick(f.Find<QPushButton>("cmdClearSelection"), Qt::LeftButton);
    QCOMPARE(f.plot.SelectedReadings().size(), std::size_t(1000));
}

void TestAnalysisView::timedDatalogIsAnalysedOverItsTimes() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("timed.csv"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QByteArray text = "QTS 48517 Datalog File\r\nDate,25/12/2026\r\n"
                          "Start,2026-12-25T20:52:46.123Z\r\n"
                          "Index,Time,Supply,X Accel,Y Accel,ADC In,Temp,X Incl,Y Incl,New  ,"
                          "Error,Status\r\n,s,V,G,G,V,dgrC,dgr,dgr\r\n";
        // 2 ms apart, XINCL_OUT 1 up to 4 s and 3 after; every fourth record Old.
        for (int i = 0; i < 4000; ++i) {
            text += QStringLiteral("%1,%2,3.3,0,0,0,25,%3,0,%4,OK,0\r\n")
                        .arg(i + 1)
                        .arg(i * 0.002, 0, 'f', 6)
                        .arg(i < 2000 ? 1 : 3)
                        .arg(i % 4 == 3 ? QStringLiteral("Old") : QStringLiteral("New"))
                        .toLatin1();
        }
        QCOMPARE(file.write(text), text.size());
    }
    ViewFixture f;
    QVERIFY(f.plot.OpenDatalog(path));
    QVERIFY(f.plot.ShownOverTime());
    f.Find<QDoubleSpinBox>("spnSelStart")->setValue(5.0);
    QCOMPARE(f.plot.SelectedReadings().size(), std::size_t(1500)); // 5.000 .. 7.998 s
    QVERIFY(f.Find<QLabel>("lblSelection")->text().startsWith(QStringLiteral("Span 5.000 s")));
    frmAnalysis& view = f.OpenView();
    QVERIFY(!view.findChild<QDoubleSpinBox*>(QStringLiteral("spnInterval"))->isEnabled());
    QCOMPARE(XInclMean(view), 3.0);
    // Its report names the file, not the part connected now, and the file's own start.
    const QString report = dir.filePath(QStringLiteral("timed.pdf"));
    QVERIFY(f.plot.SaveReport(report));
#ifndef Q_OS_WIN
    const QString text = PdfText(report);
    QVERIFY(text.contains(QStringLiteral("interface unknown")));
    QVERIFY(text.contains(QStringLiteral("setup not recorded")));
    QVERIFY(text.contains(QStringLiteral("2026-12-25T20:52:51Z"))); // the span from 5 s
#endif
    const analysis::ChannelReport& xincl = view.Figures()[kXIncl].report;
    QVERIFY(std::abs(xincl.tau0 - 0.002) < 1e-9);
    QCOMPARE(xincl.used, std::size_t(1125));
    QCOMPARE(view.OldLeftOut(), std::size_t(375));
    // The datalog holds no rotation: that channel has no figures.
    QVERIFY(!view.Figures()[7].present);
    QCOMPARE(view.StatisticsText().count(QLatin1Char('\n')), 8);
}

void TestAnalysisView::figuresAreTheLibrarys() {
    ViewFixture f;
    const std::vector<OutputReading> run = NoisyRun(6000);
    for (const OutputReading& r : run) {
        f.plot.AddReading(r);
    }
    f.plot.SetSelection(5.0, 55.0);
    frmAnalysis& view = f.OpenView();

    // The same records, taken out by hand and given to the library.
    std::array<analysis::Series, 8> series;
    for (const OutputReading& r : run) {
        if (r.seconds < 5.0 || r.seconds > 55.0) {
            continue;
        }
        for (int c = 0; c < 8; ++c) {
            series[c].times.push_back(r.seconds);
            series[c].values.push_back(r.values[c]);
            series[c].newData.push_back(r.newData ? 1 : 0);
        }
    }
    QCOMPARE(view.Figures().size(), std::size_t(8));
    for (const ChannelFigures& got : view.Figures()) {
        const int c = got.channel;
        const analysis::ChannelReport want =
            analysis::AnalyzeChannel(series[c], {}, c == kTemp ? nullptr : &series[kTemp]);
        QCOMPARE(got.report.used, want.used);
        QCOMPARE(got.report.statistics.mean, want.statistics.mean);
        QCOMPARE(got.report.statistics.std, want.statistics.std);
        QCOMPARE(got.report.whiteNoise1s, want.whiteNoise1s);
        QCOMPARE(got.report.biasInstability.value, want.biasInstability.value);
        QCOMPARE(got.report.noise.density, want.noise.density);
        QCOMPARE(got.report.allan.size(), want.allan.size());
        QCOMPARE(got.report.tempco.has_value(), want.tempco.has_value());
        if (want.tempco) {
            QCOMPARE(got.report.tempco->slope, want.tempco->slope);
        }
    }
    // The table shows them, and copies as text with units.
    const QStringList lines = view.StatisticsText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 9);
    const QStringList xincl = lines[1 + kXIncl].split(QLatin1Char('\t'));
    QCOMPARE(xincl[0], QStringLiteral("XINCL_OUT"));
    QCOMPARE(xincl[1], QString::fromUtf8("\xc2\xb0"));
    auto* table = view.findChild<QTableWidget*>(QStringLiteral("tblStatistics"));
    QCOMPARE(table->item(kXIncl, 3)->text(), xincl[3]);
    QVERIFY(std::abs(xincl[3].toDouble() - series[kXIncl].values[0]) < 0.1);
    // The tempco of the ramp: 0.002 per degree.
    const auto& tempco = view.Figures()[kXIncl].report.tempco;
    QVERIFY(tempco && std::abs(tempco->slope - 0.002) < 0.0005);
}

void TestAnalysisView::aTempcoNotSignificantIsSaidSo() {
    // At a constant temperature the fitted slope means nothing: the view says so beside it.
    ViewFixture f;
    for (const OutputReading& r : NoisyRun(3000, 0.0)) {
        f.plot.AddReading(r);
    }
    frmAnalysis& view = f.OpenView();
    view.findChild<QTabWidget*>(QStringLiteral("tabFigures"))
        ->setCurrentIndex(static_cast<int>(frmAnalysis::Result::Tempco));
    QVERIFY(!view.Figures()[kXIncl].report.tempcoVerdict.significant);
    const QString figures = view.findChild<QLabel*>(QStringLiteral("lblTempcoFigures"))->text();
    QVERIFY2(figures.contains(QStringLiteral("not significant: temperature span")),
             qPrintable(figures));
}

void TestAnalysisView::newOnlyLeavesOutOld() {
    ViewFixture f;
    for (const OutputReading& r : NoisyRun(3000)) {
        f.plot.AddReading(r);
    }
    frmAnalysis& view = f.OpenView();
    auto* newOnly = view.findChild<QCheckBox*>(QStringLiteral("chkNewOnly"));
    QVERIFY(newOnly->isChecked());
    QCOMPARE(view.OldLeftOut(), std::size_t(1000));
    QCOMPARE(view.findChild<QLabel*>(QStringLiteral("lblOldLeftOut"))->text(),
             QStringLiteral("1000 Old records left out"));
    QCOMPARE(view.Figures()[kXIncl].report.used, std::size_t(2000));
    newOnly->setChecked(false);
    view.WaitForFigures();
    QCOMPARE(view.Figures()[kXIncl].report.used, std::size_t(3000));
}

void TestAnalysisView::noiseNoteFollowsThePartsRate_data() {
    QTest::addColumn<double>("periodS"); // 0: never read
    QTest::addColumn<QString>("rates");
    QTest::addColumn<QString>("note"); // empty: the note is hidden
    QTest::newRow("part at the capture's rate")
        << 0.01 << "Capture 100 new records/s \xc2\xb7 part 100 Hz (sample period 10.000 ms)"
        << "";
    QTest::newRow("part four times faster")
        << 0.0025 << "Capture 100 new records/s \xc2\xb7 part 400 Hz (sample period 2.500 ms)"
        << "Noise figures are of the readings, not of the part: decimated by about k = 4.0; "
           "qts48517-cli log --every-sample measures the part.";
    QTest::newRow("period never read")
        << 0.0 << "Capture 100 new records/s \xc2\xb7 part's sample period unknown"
        << "Part's sample period unknown: the noise figures may be of readings that skip "
           "samples; qts48517-cli log --every-sample measures the part.";
}

// The view names the capture rate beside the part's and, where the capture is slower, that the
// noise figures are of the readings; both as their accessible names too.
void TestAnalysisView::noiseNoteFollowsThePartsRate() {
    QFETCH(double, periodS);
    QFETCH(QString, rates);
    QFETCH(QString, note);
    ViewFixture f;
    f.plot.setLiveSetupSource([periodS] {
        LiveSetup setup;
        if (periodS > 0) {
            setup.samplePeriodS = periodS;
        }
        return setup;
    });
    for (int i = 0; i < 1000; ++i) {
        f.plot.AddReading(Step(i));
    }
    frmAnalysis& view = f.OpenView();
    auto* lblRates = view.findChild<QLabel*>(QStringLiteral("lblRates"));
    auto* lblNote = view.findChild<QLabel*>(QStringLiteral("lblNoiseNote"));
    QCOMPARE(lblRates->text(), rates);
    QVERIFY(lblRates->accessibleName().endsWith(rates));
    QCOMPARE(lblNote->text(), note);
    QCOMPARE(lblNote->isVisible(), !note.isEmpty());
    QVERIFY(lblNote->accessibleName().endsWith(note));
}

// Another log's Allan curves beside the span's, named by file; what cannot be read or analysed
// is said with its cause, and Clear Runs takes the runs off again.
void TestAnalysisView::runsSideBySide() {
    QTemporaryDir dir;
    ViewFixture f;
    for (const OutputReading& r : NoisyRun(3000)) {
        f.plot.AddReading(r);
    }
    const QString run = dir.filePath(QStringLiteral("bench2.csv"));
    QVERIFY(f.plot.ExportReadings(run));
    const QString garbage = dir.filePath(QStringLiteral("notes.txt"));
    {
        QFile file(garbage);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("nothing a log holds\n");
    }
    frmAnalysis& view = f.OpenView();
    auto* add = view.findChild<QPushButton*>(QStringLiteral("cmdAddRun"));
    auto* clear = view.findChild<QPushButton*>(QStringLiteral("cmdClearRuns"));
    QVERIFY(add && clear);
    QCOMPARE(add->accessibleName(), QStringLiteral("Add run"));
    QVERIFY(!clear->isEnabled());

    view.AddRun(run);
    view.WaitForRuns();
    QVERIFY(f.prompter.shown.empty());
    QCOMPARE(view.Runs().Runs().size(), std::size_t(1));
    const ComparedRun& added = view.Runs().Runs().front();
    QCOMPARE(added.name, std::string("bench2.csv"));
    QCOMPARE(added.records, std::size_t(3000));
    // The datalog has no ROT_OUT; the other seven each have a curve.
    QCOMPARE(added.curves.size(), std::size_t(7));
    const QString figures = view.findChild<QLabel*>(QStringLiteral("lblAllanFigures"))->text();
    QVERIFY2(figures.contains(QLatin1String("Beside the span, dashed: bench2.csv")),
             qPrintable(figures));
    QVERIFY(clear->isEnabled());

    for (const QString& bad : {dir.filePath(QStringLiteral("missing.csv")), garbage}) {
        f.prompter.clear();
        view.AddRun(bad);
        view.WaitForRuns();
        QCOMPARE(f.prompter.shown.size(), std::size_t(1));
        const std::string& text = f.prompter.shown[0].text;
        QVERIFY2(text.find(QFileInfo(bad).fileName().toStdString()) != std::string::npos,
                 text.c_str());
    }
    QCOMPARE(view.Runs().Runs().size(), std::size_t(1));

    QTest::mouseClick(clear, Qt::LeftButton);
    QVERIFY(view.Runs().empty());
    QVERIFY(!clear->isEnabled());
}

void TestAnalysisView::exportsOpenAgain_data() {
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("firstLine");
    QTest::newRow("statistics") << int(frmAnalysis::Result::Statistics)
                                << "Channel,Unit,Count,Mean";
    QTest::newRow("Allan") << int(frmAnalysis::Result::Allan) << "Channel,tau,m,adev";
    QTest::newRow("density") << int(frmAnalysis::Result::Density) << "Frequency (Hz),XINCL_OUT";
    QTest::newRow("histogram") << int(frmAnalysis::Result::Histogram) << "XINCL_OUT bin from";
    QTest::newRow("tempco") << int(frmAnalysis::Result::Tempco) << "TEMP_OUT,XINCL_OUT";
}

void TestAnalysisView::exportsOpenAgain() {
    QFETCH(int, result);
    QFETCH(QString, firstLine);
    QTemporaryDir dir;
    ViewFixture f;
    for (const OutputReading& r : NoisyRun(3000)) {
        f.plot.AddReading(r);
    }
    frmAnalysis& view = f.OpenView();
    const auto which = static_cast<frmAnalysis::Result>(result);
    const QString csv = dir.filePath(QStringLiteral("figures.csv"));
    QVERIFY(view.ExportCsv(which, csv));
    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines =
        QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QVERIFY(lines.size() > 1);
    QVERIFY2(lines[0].startsWith(firstLine), qPrintable(lines[0]));
    if (which == frmAnalysis::Result::Statistics) {
        return;
    }
    for (const char* ext : {"png", "svg", "pdf"}) {
        if (QLatin1String(ext) == QLatin1String("svg") && !ChartCanvas::svgExportBuilt()) {
            continue;
        }
        const QString path = dir.filePath(QStringLiteral("plot.") + QLatin1String(ext));
        QVERIFY(view.ExportPlot(which, path));
        QVERIFY(QFile(path).size() > 1000);
    }
    QVERIFY(!QImage(dir.filePath(QStringLiteral("plot.png"))).isNull());
    QVERIFY(!view.ExportPlot(which, dir.filePath(QStringLiteral("plot.bmp"))));
    QCOMPARE(f.prompter.shown.size(), std::size_t(1));
    QVERIFY(!view.ExportCsv(which, dir.filePath(QStringLiteral("no/such/folder/a.csv"))));
    QVERIFY(QString::fromStdString(f.prompter.shown.back().text).contains(QStringLiteral("a.csv")));
}

namespace {

// Every tick label of an axis once, and every axis named with its unit in parentheses.
void CheckAxes(const ChartCanvas& canvas, const char* plot) {
    for (const Qt::Orientation axis : {Qt::Horizontal, Qt::Vertical}) {
        const QStringList labels = canvas.tickLabels(0, axis);
        QVERIFY2(labels.size() >= 2, plot);
        QVERIFY2(QSet<QString>(labels.begin(), labels.end()).size() == labels.size(),
                 qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(plot), labels.join(' '))));
        const QString name = canvas.axisLabel(0, axis);
        QVERIFY2(QRegularExpression(QStringLiteral("\\(.+\\)$")).match(name).hasMatch(),
                 qPrintable(QStringLiteral("%1: \"%2\"").arg(QLatin1String(plot), name)));
    }
}

void CheckDisjoint(const std::vector<QRectF>& boxes) {
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        QVERIFY(!boxes[i].isEmpty());
        for (std::size_t j = i + 1; j < boxes.size(); ++j) {
            QVERIFY2(!boxes[i].intersects(boxes[j]),
                     qPrintable(QStringLiteral("labels %1 and %2").arg(i).arg(j)));
        }
    }
}

// The plot as the report draws it: laid out at the page's size, into a picture.
void PaintAsTheReportDoes(ChartCanvas& canvas) {
    QImage page(1000, 500, QImage::Format_ARGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    canvas.paintTo(painter, QRectF(0, 0, 1000, 500), 1000, 500);
}

} // namespace

void TestAnalysisView::plotsAreReadable() {
    ViewFixture f;
    for (const OutputReading& r : NoisyRun(6000)) {
        f.plot.AddReading(r);
    }
    f.plot.SetSelection(0.0, 59.0);
    frmAnalysis& view = f.OpenView();
    auto* tabs = view.findChild<QTabWidget*>(QStringLiteral("tabFigures"));
    const std::pair<frmAnalysis::Result, const char*> plots[] = {
        {frmAnalysis::Result::Allan, "Allan"},
        {frmAnalysis::Result::Density, "density"},
        {frmAnalysis::Result::Histogram, "histogram"},
        {frmAnalysis::Result::Tempco, "tempco"}};
    for (const auto& [result, name] : plots) {
        tabs->setCurrentIndex(static_cast<int>(result));
        ChartCanvas& canvas = view.Canvas(result);
        canvas.renderImage(); // laid out as on screen
        CheckAxes(canvas, name);
        PaintAsTheReportDoes(canvas);
        CheckAxes(canvas, name);
    }
    // The Allan axes carry a label at every decade of their range.
    ChartCanvas& allan = view.Canvas(frmAnalysis::Result::Allan);
    allan.renderImage();
    for (const QString& label : allan.tickLabels(0, Qt::Horizontal)) {
        QVERIFY2(QRegularExpression(QStringLiteral("^(1|10|10\u207b?[\u2070\u00b9\u00b2\u00b3"
                                                   "\u2074-\u2079]+)$"))
                     .match(label)
                     .hasMatch(),
                 qPrintable(label));
    }
    QVERIFY(allan.axisLabel(0, Qt::Vertical).contains(QStringLiteral("\u00b0")));
}

void TestAnalysisView::markLabelsNeverOverlap() {
    ChartCanvas canvas;
    canvas.resize(700, 420);
    canvas.show();
    QVERIFY(QTest::qWaitForWindowExposed(&canvas));
    canvas.setup({QStringLiteral("Allan deviation (\u00b0)")},
                 {{QStringLiteral("a"), 0, Qt::blue}});
    canvas.setTimeAxisLabel(QStringLiteral("\u03c4 (s)"));
    canvas.setLogAxes(0, true, true);
    canvas.setSeriesData(0, {0.01, 0.1, 1, 10, 100}, {0.1, 0.03, 0.01, 0.004, 0.005});
    // Two channels' white noise at 1 s and their floors, close enough to collide in place.
    canvas.addMark(0, 1.0, 0.0100, QStringLiteral("XINCL_OUT white noise 0.0100 \u00b0"));
    canvas.addMark(0, 1.0, 0.0104, QStringLiteral("YINCL_OUT white noise 0.0104 \u00b0"));
    canvas.addMark(0, 30.0, 0.0040, QStringLiteral("XINCL_OUT bias instability 0.0040 \u00b0"),
                   true);
    canvas.addMark(0, 32.0, 0.0041, QStringLiteral("YINCL_OUT bias instability 0.0041 \u00b0"),
                   true);
    canvas.fitRanges(0);
    canvas.renderImage();
    const std::vector<QRectF> screen = canvas.markLabelRects();
    QCOMPARE(screen.size(), std::size_t(4));
    CheckDisjoint(screen);
    PaintAsTheReportDoes(canvas);
    const std::vector<QRectF> page = canvas.markLabelRects();
    CheckDisjoint(page);
    // Each layout its own: the page is wider than the widget.
    QVERIFY(page != screen);
    CheckAxes(canvas, "marks");
}

void TestAnalysisView::logAxesLabelEveryDecadeOnce_data() {
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    QTest::addColumn<QStringList>("labels");
    const auto power = [](const char* exponent) {
        return QStringLiteral("10") + QString::fromUtf8(exponent);
    };
    // A long axis: every decade, none skipped.
    QTest::newRow("twelve decades")
        << 1e-6 << 1e6
        << QStringList{power("⁻⁶"), power("⁻⁵"), power("⁻⁴"),         power("⁻³"),
                       power("⁻²"), power("⁻¹"), QStringLiteral("1"), QStringLiteral("10"),
                       power("²"),  power("³"),  power("⁴"),          power("⁵"),
                       power("⁶")};
    QTest::newRow("five decades") << 1e-3 << 1e2
                                  << QStringList{power("⁻³"),          power("⁻²"),
                                                 power("⁻¹"),          QStringLiteral("1"),
                                                 QStringLiteral("10"), power("²")};
    QTest::newRow("three decades inside")
        << 0.0009 << 0.15 << QStringList{power("⁻³"), power("⁻²"), power("⁻¹")};
    // Zoomed in to fewer decades: 1, 2 and 5 of each, or every digit, each once.
    QTest::newRow("two decades inside")
        << 0.004 << 0.15
        << QStringList{QStringLiteral("5\u00b7") + power("⁻³"), power("⁻²"),
                       QStringLiteral("2\u00b7") + power("⁻²"),
                       QStringLiteral("5\u00b7") + power("⁻²"), power("⁻¹")};
    QTest::newRow("one decade inside")
        << 0.004 << 0.03
        << QStringList{QStringLiteral("5\u00b7") + power("⁻³"), power("⁻²"),
                       QStringLiteral("2\u00b7") + power("⁻²")};
    QTest::newRow("within a decade") << 0.022 << 0.047
                                     << QStringList{QStringLiteral("3\u00b7") + power("⁻²"),
                                                    QStringLiteral("4\u00b7") + power("⁻²")};
}

// The labels the report's plots write too.
void TestAnalysisView::logAxesLabelEveryDecadeOnce() {
    QFETCH(double, low);
    QFETCH(double, high);
    QFETCH(QStringList, labels);
    ChartCanvas canvas;
    canvas.resize(900, 400);
    canvas.show();
    QVERIFY(QTest::qWaitForWindowExposed(&canvas));
    canvas.setup({QStringLiteral("Noise density (\u00b0/\u221aHz)")},
                 {{QStringLiteral("a"), 0, Qt::blue}});
    canvas.setLogAxes(0, true, true);
    canvas.setTimeRange(low, high);
    canvas.renderImage();
    QCOMPARE(canvas.tickLabels(0, Qt::Horizontal), labels);
}

void TestAnalysisView::reportHoldsSetupAndPlots() {
    QTemporaryDir dir;
    SimStack stack;
    stack.UseUsb();
    frmMain main(stack.services);
    LinkPlotWindow(main, stack.services, true);
    main.mnuPlot_Click();
    auto* plot = qobject_cast<frmPlot*>(main.plotWindow());
    QVERIFY(plot);
    for (const OutputReading& r : NoisyRun(6000)) {
        plot->AddReading(r);
    }
    plot->SetSelection(10.0, 50.0);
    frmAnalysis& view = plot->cmdAnalysis_Click();
    view.findChild<QPlainTextEdit*>(QStringLiteral("txtNotes"))
        ->setPlainText(QStringLiteral("Board on the granite table, door closed."));
    auto* limits = view.findChild<QTableWidget*>(QStringLiteral("tblLimits"));
    limits->item(kXIncl, 0)->setText(QStringLiteral("1"));    // noise density <= 1: passes
    limits->item(kXIncl, 1)->setText(QStringLiteral("1e-9")); // bias instability: fails
    const QString path = dir.filePath(QStringLiteral("report.pdf"));
    QVERIFY(plot->SaveReport(path));
#ifdef Q_OS_WIN
    QVERIFY(WholePdf(path));
    QSKIP("poppler runs on Linux only: the report's pages and text are checked there");
#endif

    QProcess render;
    render.start(QStringLiteral("pdftoppm"),
                 {QStringLiteral("-r"), QStringLiteral("40"), QStringLiteral("-png"), path,
                  dir.filePath(QStringLiteral("page"))});
    QVERIFY(render.waitForFinished(60000));
    QCOMPARE(render.exitCode(), 0);
    QVERIFY(!QImage(dir.filePath(QStringLiteral("page-1.png"))).isNull() ||
            !QImage(dir.filePath(QStringLiteral("page-01.png"))).isNull());

    const QString text = PdfText(path);
    const QStringList wanted = {
        QString::fromLatin1(kAppTitle), QStringLiteral("USB-SPI card"), QStringLiteral("Ezusb-0"),
        QStringLiteral("SIMULATED DATA"), QStringLiteral("Appendix: registers of the part"),
        // every register of the part with its decoded fields
        QString::fromLatin1(std::string(RegisterMap()[kRegisterCount - 1].name).c_str()),
        QStringLiteral("Sample period"), QStringLiteral("SMPL_PRD"),
        QStringLiteral("Span 10.000 s to 50.000 s"), QStringLiteral("new samples only"),
        QStringLiteral("Figures per channel"), QStringLiteral("Peak to peak"),
        QStringLiteral("Noise density"), QStringLiteral("Allan deviation"),
        // the plots' own axis labels: the figures are in the page as drawings
        QStringLiteral("Frequency (Hz)"), QStringLiteral("TEMP_OUT ("),
        QStringLiteral("Bias instability"), QStringLiteral("PASS"), QStringLiteral("Verdict: FAIL"),
        QStringLiteral("Page 1 of"), QStringLiteral("Method"), QStringLiteral("NIST"),
        QStringLiteral("Board on the granite table, door closed.")};
    for (const QString& w : wanted) {
        QVERIFY2(text.contains(w), qPrintable(w));
    }
    // The twin beside it holds the figures the view shows, and the verdicts.
    QFile twin(dir.filePath(QStringLiteral("report.json")));
    QVERIFY(twin.open(QIODevice::ReadOnly));
    const QJsonObject json = QJsonDocument::fromJson(twin.readAll()).object();
    QCOMPARE(json[QStringLiteral("verdict")].toString(), QStringLiteral("FAIL"));
    QCOMPARE(json[QStringLiteral("capture")].toObject()[QStringLiteral("simulated")].toBool(),
             true);
    const QJsonArray limitRows = json[QStringLiteral("limits")].toArray();
    QCOMPARE(limitRows.size(), 2);
    QCOMPARE(limitRows[0].toObject()[QStringLiteral("verdict")].toString(), QStringLiteral("PASS"));
    const analysis::ChannelReport& shown = view.Model().FiguresOf(kXIncl)->report;
    const QJsonObject channel = json[QStringLiteral("analysis")]
                                    .toObject()[QStringLiteral("channels")]
                                    .toObject()[QStringLiteral("XINCL_OUT")]
                                    .toObject();
    QCOMPARE(channel[QStringLiteral("noise_density")].toDouble(), shown.noise.density);
    QCOMPARE(channel[QStringLiteral("white_noise_1s")].toDouble(), shown.whiteNoise1s);
    QCOMPARE(channel[QStringLiteral("std")].toDouble(), shown.statistics.std);
    for (const RegisterDef& def : RegisterMap()) {
        QVERIFY2(text.contains(QString::fromLatin1(std::string(def.name).c_str())),
                 std::string(def.name).c_str());
        for (const FieldReading& field : DecodeFields(def, 0)) {
            QVERIFY2(text.contains(QString::fromLatin1(std::string(field.field->name).c_str())),
                     std::string(field.field->name).c_str());
        }
    }
    QVERIFY(stack.prompter.shown.empty());
}

void TestAnalysisView::reportWithoutPartSaysWhy() {
    QTemporaryDir dir;
    ViewFixture f;
    for (int i = 0; i < 1000; ++i) {
        f.plot.AddReading(Step(i));
    }
    const QString path = dir.filePath(QStringLiteral("report.pdf"));
    QVERIFY(f.plot.SaveReport(path));
#ifdef Q_OS_WIN
    QVERIFY(WholePdf(path));
#else
    QVERIFY(PdfText(path).contains(QStringLiteral("The registers were not read")));
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("report.json"))));
#endif
    QVERIFY(!f.plot.SaveReport(dir.filePath(QStringLiteral("no/such/folder/report.pdf"))));
    QCOMPARE(f.prompter.shown.size(), std::size_t(1));
    QVERIFY(
        QString::fromStdString(f.prompter.shown[0].text).contains(QStringLiteral("report.pdf")));
}

namespace {

// Accepts the file dialog that comes up next, keeping the path it proposes.
void AcceptNextFileDialog(QString* proposed) {
    QTimer::singleShot(0, [proposed] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            AcceptNextFileDialog(proposed);
            return;
        }
        *proposed = dialog->selectedFiles().value(0);
        QMetaObject::invokeMethod(dialog, "accept");
    });
}

QDateTime Noon() {
    return QDateTime(QDate(2027, 1, 3), QTime(12, 0, 5), QTimeZone::utc());
}

} // namespace

void TestAnalysisView::unsavedWorkIsNotLostUnasked() {
    QTemporaryDir dir;
    ViewFixture f;
    f.plot.setDatalogFolder(dir.path());
    for (const OutputReading& r : NoisyRun(3000)) {
        f.plot.AddReading(r);
    }
    frmAnalysis& view = f.OpenView();
    view.setClock(Noon);
    auto* notes = view.findChild<QPlainTextEdit*>(QStringLiteral("txtNotes"));
    auto* limits = view.findChild<QTableWidget*>(QStringLiteral("tblLimits"));
    view.findChild<QLineEdit*>(QStringLiteral("txtDut"))->setText(QStringLiteral("QTS48517-A"));
    view.findChild<QLineEdit*>(QStringLiteral("txtSerial"))->setText(QStringLiteral("SN 7"));

    // Nothing typed: the view closes without a question.
    QVERIFY(view.close());
    QVERIFY(f.prompter.shown.empty());

    // Notes typed, Yes: the report is saved through Save Report's dialog, under the name it
    // proposes in the datalog folder.
    view.show();
    notes->setPlainText(QStringLiteral("Door closed."));
    f.prompter.answers = {true};
    QString proposed;
    AcceptNextFileDialog(&proposed);
    QVERIFY(view.close());
    QCOMPARE(f.prompter.shown.size(), std::size_t(1));
    QVERIFY(f.prompter.shown[0].question);
    QVERIFY(QString::fromStdString(f.prompter.shown[0].text).contains(QStringLiteral("not saved")));
    QCOMPARE(proposed, dir.filePath(QStringLiteral("QTS48517-A_SN_7_20270103T120005Z.pdf")));
    QVERIFY(QFile::exists(proposed));
    QCOMPARE(notes->toPlainText(), QStringLiteral("Door closed."));
    // Saved: no question the next time.
    f.prompter.clear();
    view.show();
    QVERIFY(view.close());
    QVERIFY(f.prompter.shown.empty());

    // A limit typed, Yes, but the save is given up: the view stays open with the limit.
    view.show();
    limits->item(kXIncl, 0)->setText(QStringLiteral("0.004"));
    view.setSaveReportAction([] { return false; });
    f.prompter.answers = {true};
    QVERIFY(!view.close());
    QVERIFY(view.isVisible());
    QCOMPARE(limits->item(kXIncl, 0)->text(), QStringLiteral("0.004"));

    // No: the notes and limits are discarded and the view closes.
    notes->setPlainText(QStringLiteral("Another note."));
    f.prompter.answers = {false};
    QVERIFY(view.close());
    QVERIFY(notes->toPlainText().isEmpty());
    QVERIFY(limits->item(kXIncl, 0)->text().isEmpty());
}

void TestAnalysisView::exitAsksForUnsavedWork() {
    SimStack stack;
    frmMain main(stack.services);
    LinkPlotWindow(main, stack.services, true);
    main.show();
    main.mnuPlot_Click();
    auto* plot = qobject_cast<frmPlot*>(main.plotWindow());
    QVERIFY(plot);
    for (const OutputReading& r : NoisyRun(2000)) {
        plot->AddReading(r);
    }
    frmAnalysis& view = plot->cmdAnalysis_Click();
    view.WaitForFigures();
    view.findChild<QPlainTextEdit*>(QStringLiteral("txtNotes"))
        ->setPlainText(QStringLiteral("Typed, not saved."));
    // Yes, then the save is given up: the program keeps running.
    view.setSaveReportAction([] { return false; });
    stack.prompter.clear();
    stack.prompter.answers = {true};
    QVERIFY(!main.close());
    QVERIFY(main.isVisible());
    QCOMPARE(stack.prompter.shown.size(), std::size_t(1));
    QVERIFY(stack.prompter.shown[0].question);
    // No: Exit goes ahead.
    stack.prompter.answers = {false};
    QSignalSpy ended(&main, &frmMain::programEnded);
    QVERIFY(main.close());
    QCOMPARE(ended.count(), 1);
}

void TestAnalysisView::reportNameAndIdentityAreKept() {
    QTemporaryDir dir;
    const std::string preferences = S(dir.filePath(QStringLiteral("prefs.ini")));
    const QString reports = dir.filePath(QStringLiteral("reports"));
    QVERIFY(QDir().mkpath(reports));
    {
        ViewFixture f;
        f.plot.setPreferencesFile(preferences);
        for (const OutputReading& r : NoisyRun(2000)) {
            f.plot.AddReading(r);
        }
        frmAnalysis& view = f.OpenView();
        view.findChild<QLineEdit*>(QStringLiteral("txtDut"))->setText(QStringLiteral("D/1"));
        view.findChild<QLineEdit*>(QStringLiteral("txtSerial"))->setText(QStringLiteral("S1"));
        view.findChild<QLineEdit*>(QStringLiteral("txtOperator"))->setText(QStringLiteral("Op"));
        QVERIFY(f.plot.SaveReport(QDir(reports).filePath(QStringLiteral("a.pdf"))));
    }
    ViewFixture again;
    again.plot.setPreferencesFile(preferences);
    frmAnalysis& view = again.OpenView();
    view.setClock(Noon);
    QCOMPARE(view.findChild<QLineEdit*>(QStringLiteral("txtDut"))->text(), QStringLiteral("D/1"));
    QCOMPARE(view.findChild<QLineEdit*>(QStringLiteral("txtOperator"))->text(),
             QStringLiteral("Op"));
    // In the folder the last report went to; a name that is no path.
    QCOMPARE(view.ProposedReportPath(dir.path()),
             QDir(reports).filePath(QStringLiteral("D_1_S1_20270103T120005Z.pdf")));
}

void TestAnalysisView::limitsFileLoadsAndSaves() {
    QTemporaryDir dir;
    ViewFixture f;
    frmAnalysis& view = f.OpenView();
    auto* limits = view.findChild<QTableWidget*>(QStringLiteral("tblLimits"));
    const QString path = dir.filePath(QStringLiteral("L.json"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{\"product\": \"P\", \"limits\": [{\"channel\": \"YINCL_OUT\", "
                   "\"figure\": \"white_noise_1s\", \"max\": 0.002, \"unit\": \"dgr\"}]}");
    }
    QVERIFY(view.LoadLimits(path));
    QCOMPARE(limits->item(kXIncl + 1, 2)->text(), QStringLiteral("0.002"));
    QVERIFY(!view.Report().Unsaved());
    limits->item(kXIncl, 0)->setText(QStringLiteral("0.004"));
    QVERIFY(view.Report().Unsaved());
    const QString saved = dir.filePath(QStringLiteral("saved.json"));
    QVERIFY(view.SaveLimits(saved));
    QVERIFY(!view.Report().Unsaved());
    QFile file(saved);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    QVERIFY(text.contains(QStringLiteral("\"product\": \"P\"")));
    QVERIFY(text.contains(QStringLiteral("\"unit\": \"\u00b0/\u221aHz\"")));

    // A unit that is not the figure's is refused, naming both; the table keeps what it had.
    {
        QFile wrong(path);
        QVERIFY(wrong.open(QIODevice::WriteOnly | QIODevice::Truncate));
        wrong.write("{\"limits\": [{\"channel\": \"XINCL_OUT\", \"figure\": "
                    "\"noise_density\", \"max\": 1, \"unit\": \"G/\u221aHz\"}]}");
    }
    f.prompter.clear();
    QVERIFY(!view.LoadLimits(path));
    QCOMPARE(f.prompter.shown.size(), std::size_t(1));
    const QString why = QString::fromStdString(f.prompter.shown[0].text);
    QVERIFY2(why.contains(QStringLiteral("\"G/\u221aHz\"")), qPrintable(why));
    QVERIFY2(why.contains(QStringLiteral("\"\u00b0/\u221aHz\"")), qPrintable(why));
    QCOMPARE(limits->item(kXIncl, 0)->text(), QStringLiteral("0.004"));
}

void TestAnalysisView::namesAndTabOrder() {
    ViewFixture f;
    frmAnalysis& view = f.OpenView();
    for (QWidget* window : std::initializer_list<QWidget*>{&f.plot, &view}) {
        for (QWidget* w : window->findChildren<QWidget*>()) {
            if (w->focusPolicy() == Qt::NoFocus || qobject_cast<QTabBar*>(w) ||
                w->objectName().startsWith(QLatin1String("qt_"))) {
                continue;
            }
            const auto* button = qobject_cast<QAbstractButton*>(w);
            const bool named =
                !w->accessibleName().isEmpty() || (button && !button->text().isEmpty());
            QVERIFY2(named,
                     qPrintable(w->objectName() + QLatin1String(" in ") + window->objectName()));
        }
    }
    const QStringList order = {"cmdTakeSpan",
                               "chkNewOnly",
                               "spnInterval",
                               "tabFigures",
                               "tblStatistics",
                               "cmdCopyStatistics",
                               "cmdExportStatisticsCsv",
                               "lstAllanChannels"};
    for (int i = 0; i + 1 < order.size(); ++i) {
        QWidget* w = view.findChild<QWidget*>(order[i]);
        QWidget* next = w->nextInFocusChain();
        while (next && next->focusPolicy() == Qt::NoFocus) {
            next = next->nextInFocusChain();
        }
        // A spin box or table has inner parts in the chain; skip those of the same control.
        while (next && next != view.findChild<QWidget*>(order[i + 1]) && w->isAncestorOf(next)) {
            next = next->nextInFocusChain();
        }
        QCOMPARE(next ? next->objectName() : QString(), order[i + 1]);
    }
}

// Tab leaves the statistics table for its buttons; the labels speak their text, not only their
// names; the Allan list's items tick and untick with the Toggle action a screen reader uses.
void TestAnalysisView::screenReaderReachesTheFigures() {
    ViewFixture f;
    for (int i = 0; i < 4000; ++i) {
        f.plot.AddReading(Step(i));
    }
    frmAnalysis& view = f.OpenView();
    QApplication::setActiveWindow(&view);
    QVERIFY(QTest::qWaitForWindowActive(&view));
    auto* table = view.findChild<QTableWidget*>(QStringLiteral("tblStatistics"));
    table->setFocus();
    QVERIFY(table->hasFocus());
    table->setCurrentCell(0, 0);
    QTest::keyClick(table, Qt::Key_Down);
    QCOMPARE(table->currentRow(), 1); // the arrows move in the table
    QTest::keyClick(table, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("cmdCopyStatistics"));

    for (const char* name : {"lblSpan", "lblStatus", "lblOldLeftOut", "lblAllanFigures"}) {
        auto* label = view.findChild<QLabel*>(QLatin1String(name));
        QVERIFY2(!label->text().isEmpty(), name);
        QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(label);
        QVERIFY2(spoken->text(QAccessible::Name).contains(label->text()), name);
    }

    auto* channels = view.findChild<QListWidget*>(QStringLiteral("lstAllanChannels"));
    auto* figures = view.findChild<QLabel*>(QStringLiteral("lblAllanFigures"));
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(channels);
    const auto toggle = [&](const QString& channel) {
        for (int i = 0; i < list->childCount(); ++i) {
            QAccessibleInterface* item = list->child(i);
            if (item->text(QAccessible::Name) == channel && item->actionInterface()) {
                item->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
                return true;
            }
        }
        return false;
    };
    const auto ticked = [&](const QString& channel) {
        return channels->findItems(channel, Qt::MatchExactly).value(0)->checkState() == Qt::Checked;
    };
    QVERIFY(figures->text().contains(QStringLiteral("XINCL_OUT")));
    QVERIFY(toggle(QStringLiteral("XINCL_OUT")));
    QVERIFY(!ticked(QStringLiteral("XINCL_OUT")));
    QVERIFY(!figures->text().contains(QStringLiteral("XINCL_OUT")));
    QVERIFY(ticked(QStringLiteral("YINCL_OUT"))); // the others keep their ticks
    QVERIFY(toggle(QStringLiteral("XINCL_OUT")));
    QVERIFY(ticked(QStringLiteral("XINCL_OUT")));
    QVERIFY(figures->text().contains(QStringLiteral("XINCL_OUT")));
    QVERIFY(!ticked(QStringLiteral("TEMP_OUT")));
    QVERIFY(toggle(QStringLiteral("TEMP_OUT")));
    QVERIFY(ticked(QStringLiteral("TEMP_OUT")));
}

QTEST_MAIN(TestAnalysisView)
#include "tst_analysisview.moc"
