// The plot window as its user meets it: readings in, charts drawn where the motion puts them,
// pause, channel toggles, exports that open again, datalogs read back; and the main window's
// "Plot" menu feeding it without a word more on the wire.
#include "app/plotlink.h"
#include "core/datalogreader.h"
#include "tasks/captureheader.h"
#include "tasks/logseries.h"
#include "tests/ui/simstack.h"
#include "ui/main/frmmain.h"
#include "ui/plot/chartcanvas.h"
#include "ui/plot/frmplot.h"
#include "ui/plot/model/plotchannels.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <fstream>
#include <sstream>

using namespace qts;
using namespace qts::test;

namespace {

constexpr int kXIncl = 5; // channel index of XINCL_OUT
constexpr int kInclChart = 1;

// A board tilted to +30 degrees for five seconds, then to -30, read 100 times a second.
OutputReading StepMotion(int i) {
    OutputReading r;
    r.seconds = 100.0 + i * 0.01;
    r.values = {5.0, 0.5, -0.5, 1.25, 25.0, i < 500 ? 30.0 : -30.0, 0.0, 0.0};
    r.newData = i % 2 == 0;
    r.alarm = i % 7 == 0;
    r.status = i % 3;
    r.utc = std::chrono::system_clock::time_point(
        std::chrono::milliseconds(1'716'538'502'000LL + i * 10));
    return r;
}

// The read loop's delay and the part's setup as the program hands them to the window.
LiveSetup KnownSetup() {
    LiveSetup setup;
    setup.header.loopDelay = "10";
    setup.header.samplePeriod = "5.000";
    setup.header.avgCount = "8";
    setup.samplePeriodS = 0.005;
    return setup;
}

// True when a pixel close to p has the channel's colour.
bool ColourNear(const QImage& image, QPointF p, unsigned rgb) {
    const QColor want{QRgb(rgb)};
    for (int dx = -2; dx <= 2; ++dx) {
        for (int dy = -2; dy <= 2; ++dy) {
            const QPoint at = p.toPoint() + QPoint(dx, dy);
            if (!image.rect().contains(at)) {
                continue;
            }
            const QColor c = image.pixelColor(at);
            if (std::abs(c.red() - want.red()) < 40 && std::abs(c.green() - want.green()) < 40 &&
                std::abs(c.blue() - want.blue()) < 40) {
                return true;
            }
        }
    }
    return false;
}

struct PlotFixture {
    explicit PlotFixture(NumberLocale locale = {}) : plot(locale, prompter) {
        plot.resize(1000, 700);
        plot.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plot));
    }
    void FixInclinationScale() {
        plot.findChild<QCheckBox*>(QStringLiteral("chkAutoscale_1"))->setChecked(false);
        plot.findChild<QDoubleSpinBox*>(QStringLiteral("spnMin_1"))->setValue(-90);
        plot.findChild<QDoubleSpinBox*>(QStringLiteral("spnMax_1"))->setValue(90);
    }
    void FeedStep(int count = 1000) {
        for (int i = 0; i < count; ++i) {
            plot.AddReading(StepMotion(i));
        }
        plot.RedrawNow();
    }
    QString Source() const { return plot.findChild<QLabel*>(QStringLiteral("lblSource"))->text(); }

    ScriptedPrompter prompter;
    frmPlot plot;
};

} // namespace

class TestPlot : public QObject {
    Q_OBJECT
private slots:
    void knownMotionAppearsWhereExpected();
    void hiddenChannelIsNotDrawn();
    void pauseFreezesTheChartsWhileReadingsArrive();
    void bufferCoversTheSpan_data();
    void bufferCoversTheSpan();
    void exportedChartsOpen_data();
    void exportedChartsOpen();
    void exportToAMissingFolderSaysWhy();
    void exportedReadingsReadBackExactly_data();
    void exportedReadingsReadBackExactly();
    void exportedSpanReadsBackWithTimesAndRate_data();
    void exportedSpanReadsBackWithTimesAndRate();
    void spanKeepsItsReadingsAsTheBufferMovesOn();
    void ratesLineNamesCaptureAndPart();
    void datalogWithBadLinesNamesTheFirst();
    void emptyDatalogIsRefused();
    void timedDatalogIsDrawnOverItsTimes();
    void readoutKeepsTheWidthAndGoesWithItsSource();
    void readingsBeforeTheWindowAreShown();
    void liveCountKeepsMovingWithAFullSpan();
    void plotMenuFeedsTheWindowWithoutMoreTraffic();
};

void TestPlot::knownMotionAppearsWhereExpected() {
    PlotFixture f;
    f.FixInclinationScale();
    f.plot.findChild<QComboBox*>(QStringLiteral("cmbSpan"))->setCurrentIndex(0); // 10 s
    f.FeedStep();
    const QImage image = f.plot.Canvas().renderImage();
    ChartCanvas& c = f.plot.Canvas();
    const unsigned blue = kPlotChannels[kXIncl].rgb;
    // Readings are drawn from the first one on: times 0 to 9.99 s.
    QVERIFY(ColourNear(image, c.pixelOf(kInclChart, 2.5, 30.0), blue));
    QVERIFY(ColourNear(image, c.pixelOf(kInclChart, 7.5, -30.0), blue));
    QVERIFY(!ColourNear(image, c.pixelOf(kInclChart, 2.5, -30.0), blue));
    QVERIFY(!ColourNear(image, c.pixelOf(kInclChart, 7.5, 30.0), blue));
    QVERIFY(!ColourNear(image, c.pixelOf(kInclChart, 2.5, 60.0), blue));
}

void TestPlot::hiddenChannelIsNotDrawn() {
    PlotFixture f;
    f.FixInclinationScale();
    f.plot.findChild<QComboBox*>(QStringLiteral("cmbSpan"))->setCurrentIndex(0);
    f.FeedStep();
    f.plot.findChild<QCheckBox*>(QStringLiteral("chkChannel_6"))->setChecked(false);
    const QImage image = f.plot.Canvas().renderImage();
    QVERIFY(!ColourNear(image, f.plot.Canvas().pixelOf(kInclChart, 2.5, 30.0),
                        kPlotChannels[kXIncl].rgb));
    // A click on the legend entry is the same toggle as the box.
    emit f.plot.Canvas().seriesClicked(kXIncl);
    QVERIFY(f.plot.findChild<QCheckBox*>(QStringLiteral("chkChannel_6"))->isChecked());
}

void TestPlot::pauseFreezesTheChartsWhileReadingsArrive() {
    PlotFixture f;
    f.FeedStep(300);
    const auto before = f.plot.Canvas().timeRange();
    QTest::mouseClick(f.plot.findChild<QPushButton*>(QStringLiteral("cmdPause")), Qt::LeftButton);
    QVERIFY(f.plot.Paused());
    for (int i = 300; i < 900; ++i) {
        f.plot.AddReading(StepMotion(i));
    }
    f.plot.RedrawNow();
    QCOMPARE(f.plot.LiveReadings().size(), std::size_t(900));
    QCOMPARE(f.plot.Canvas().timeRange(), before);
    QVERIFY(f.Source().contains(QLatin1String("paused")));
    QTest::mouseClick(f.plot.findChild<QPushButton*>(QStringLiteral("cmdPause")), Qt::LeftButton);
    QVERIFY(!f.plot.Paused());
    QCOMPARE(f.plot.Canvas().timeRange().second, 8.99);
}

void TestPlot::bufferCoversTheSpan_data() {
    QTest::addColumn<double>("span");
    QTest::addColumn<double>("rate");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<int>("maxReadings");
    QTest::addColumn<bool>("dropsInsideSpan");
    QTest::newRow("10 s at 500/s") << 10.0 << 500.0 << 60.0 << 1'000'000 << false;
    QTest::newRow("10 min of 8 channels at 500/s")
        << 600.0 << 500.0 << 700.0 << int(ReadingBuffer::kDefaultMaxReadings) << false;
    QTest::newRow("everything, up to the ceiling") << 0.0 << 100.0 << 100.0 << 5000 << true;
}

void TestPlot::bufferCoversTheSpan() {
    QFETCH(double, span);
    QFETCH(double, rate);
    QFETCH(double, seconds);
    QFETCH(int, maxReadings);
    QFETCH(bool, dropsInsideSpan);
    ReadingBuffer buffer(static_cast<std::size_t>(maxReadings));
    buffer.setKeptSeconds(span);
    const int count = static_cast<int>(rate * seconds);
    OutputReading r;
    for (int i = 0; i < count; ++i) {
        r.seconds = i / rate;
        r.values[0] = i;
        buffer.add(r);
    }
    QCOMPARE(buffer.newest().values[0], double(count - 1));
    if (span > 0.0) {
        QVERIFY(buffer.newest().seconds - buffer.at(0).seconds >= span);
        QVERIFY(buffer.bytesReserved() <= 40'000'000);
    }
    QCOMPARE(buffer.dropped() > 0, dropsInsideSpan);
    for (std::size_t i = 1; i < buffer.size(); ++i) {
        QVERIFY(buffer.at(i).seconds > buffer.at(i - 1).seconds);
    }
}

void TestPlot::exportedChartsOpen_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("png") << "charts.png";
    QTest::newRow("pdf") << "charts.pdf";
    QTest::newRow("svg") << "charts.svg";
}

void TestPlot::exportedChartsOpen() {
    QFETCH(QString, name);
    PlotFixture f;
    f.FeedStep();
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    if (name.endsWith(QLatin1String(".svg")) && !ChartCanvas::svgExportBuilt()) {
        // A build without SVG says so instead of writing something else under that name.
        QVERIFY(!f.plot.ExportCharts(path));
        QVERIFY(!QFile::exists(path));
        QCOMPARE(f.prompter.shown.size(), std::size_t(1));
        QVERIFY2(f.prompter.shown[0].text.find("no SVG") != std::string::npos,
                 f.prompter.shown[0].text.c_str());
        return;
    }
    QVERIFY(f.plot.ExportCharts(path));
    QVERIFY(f.prompter.shown.empty());
    if (name.endsWith(QLatin1String(".png"))) {
        const QImage image(path);
        QVERIFY(!image.isNull());
        QVERIFY(image.width() > 300);
    } else if (name.endsWith(QLatin1String(".pdf"))) {
#ifdef Q_OS_WIN
        // Poppler is a Linux program the Windows tests cannot start: a whole file, rendered on
        // Linux.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray pdf = file.readAll();
        QVERIFY(pdf.startsWith("%PDF-"));
        QVERIFY(pdf.trimmed().endsWith("%%EOF"));
        return;
#endif
        QProcess pdftoppm;
        pdftoppm.start(QStringLiteral("pdftoppm"),
                       {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("30"),
                        QStringLiteral("-singlefile"), path, dir.filePath(QStringLiteral("page"))});
        QVERIFY(pdftoppm.waitForFinished(60000));
        QCOMPARE(pdftoppm.exitCode(), 0);
        const QImage page(dir.filePath(QStringLiteral("page.png")));
        QVERIFY(!page.isNull());
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray svg = file.readAll();
        QVERIFY(svg.contains("<svg"));
        QVERIFY(svg.contains("</svg>"));
    }
}

void TestPlot::exportToAMissingFolderSaysWhy() {
    PlotFixture f;
    f.FeedStep(10);
    for (const char* name :
         {"/nonexistent-folder/c.png", "/nonexistent-folder/c.svg", "/nonexistent-folder/r.csv"}) {
        f.prompter.clear();
        const QString path = QString::fromLatin1(name);
        const bool ok = path.endsWith(QLatin1String(".csv")) ? f.plot.ExportReadings(path)
                                                             : f.plot.ExportCharts(path);
        QVERIFY(!ok);
        QCOMPARE(f.prompter.shown.size(), std::size_t(1));
        const std::string shownPath = QDir::toNativeSeparators(path).toStdString();
        QVERIFY2(f.prompter.shown[0].text.find(shownPath) != std::string::npos,
                 f.prompter.shown[0].text.c_str());
    }
}

void TestPlot::exportedReadingsReadBackExactly_data() {
    QTest::addColumn<char>("decimal");
    QTest::addColumn<QString>("name");
    QTest::newRow("point decimals, csv") << '.' << "r.csv";
    QTest::newRow("comma decimals, txt") << ',' << "r.txt";
}

void TestPlot::exportedReadingsReadBackExactly() {
    QFETCH(char, decimal);
    QFETCH(QString, name);
    NumberLocale locale;
    locale.decimalSeparator = decimal;
    PlotFixture f(locale);
    f.plot.findChild<QComboBox*>(QStringLiteral("cmbSpan"))->setCurrentIndex(6); // everything
    std::vector<OutputReading> fed;
    for (int i = 0; i < 200; ++i) {
        OutputReading r = StepMotion(i);
        r.values[1] = 6 * 0.025f + i * 1e-7; // carries single-precision error and 15 digits
        fed.push_back(r);
        f.plot.AddReading(r);
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    QVERIFY(f.plot.ExportReadings(path));
    std::ifstream in(path.toStdString(), std::ios::binary);
    const DatalogContents c = ParseDatalog(in);
    QCOMPARE(c.malformedLines, std::size_t(0));
    QCOMPARE(c.separator, decimal == ',' ? '\t' : ',');
    QCOMPARE(c.entries.size(), fed.size());
    for (std::size_t i = 0; i < fed.size(); ++i) {
        QCOMPARE(c.entries[i].index, double(i + 1));
        for (int v = 0; v < 7; ++v) {
            // The general number format keeps 15 significant digits.
            QVERIFY(std::abs(c.entries[i].values[v] - fed[i].values[v]) <=
                    1e-14 * std::max(1.0, std::abs(fed[i].values[v])));
        }
        QCOMPARE(c.entries[i].newData, fed[i].newData);
        QCOMPARE(c.entries[i].alarm, fed[i].alarm);
        QCOMPARE(c.entries[i].status, std::int64_t(fed[i].status));
    }
    // And the viewer shows the file it wrote.
    QVERIFY(f.plot.OpenDatalog(path));
    QVERIFY(f.plot.ShowingFile());
    QCOMPARE(f.plot.FileReadings().size(), fed.size());
}

void TestPlot::exportedSpanReadsBackWithTimesAndRate_data() {
    exportedReadingsReadBackExactly_data();
}

// The span, not the whole buffer, with its times from 0, its Start and the header it was taken
// with; and a span of that file exported again keeps the file's own header and its own start.
void TestPlot::exportedSpanReadsBackWithTimesAndRate() {
    QFETCH(char, decimal);
    QFETCH(QString, name);
    NumberLocale locale;
    locale.decimalSeparator = decimal;
    PlotFixture f(locale);
    f.plot.setLiveSetupSource(KnownSetup);
    f.FeedStep(1000); // 0 .. 9.99 s
    f.plot.SetSelection(2.0, 3.995);
    const std::vector<OutputReading> span = f.plot.SelectedReadings();
    QCOMPARE(span.size(), std::size_t(200));
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    QVERIFY(f.plot.ExportReadings(path));

    const auto readBack = [](const QString& file, const std::vector<OutputReading>& want) {
        const tasks::LogSeries series = tasks::ReadLogSeries(file.toStdString());
        QCOMPARE(series.malformedLines, std::size_t(0));
        QCOMPARE(series.records, want.size());
        QCOMPARE(series.times.size(), want.size());
        QVERIFY(series.samplePeriodS.has_value());
        QCOMPARE(*series.samplePeriodS, 0.005);
        QCOMPARE(series.avgCount, std::optional<int>(8));
        for (std::size_t i = 0; i < want.size(); ++i) {
            QVERIFY(std::abs(series.times[i] - (want[i].seconds - want[0].seconds)) <= 1e-6);
            QCOMPARE(series.channels[kXIncl].values[i], want[i].values[kXIncl]);
            QCOMPARE(series.newData[i] != 0, want[i].newData);
        }
        QCOMPARE(series.times.front(), 0.0);
        std::ifstream in(file.toStdString(), std::ios::binary);
        const DatalogContents c = ParseDatalog(in);
        QCOMPARE(c.loopDelay, std::string("10"));
        QCOMPARE(c.start, UtcText(want.front().utc));
    };
    readBack(path, span);
    // The live readings' export says nothing of their capture; a file that does (as the read
    // loop's timed datalog) keeps it in a span exported from it.
    QVERIFY(!tasks::ReadLogSeries(path.toStdString()).capture);
    tasks::CaptureInfo capture;
    capture.interfaceName = "USB-SPI card";
    capture.card = "simulated";
    capture.simulated = true;
    capture.programVersion = "qts48517-eval 1.0";
    capture.setupWords = std::array<std::uint16_t, kRegisterCount>{0x0014, 0x0008};
    {
        const char sep = name.endsWith(QLatin1String(".txt")) ? '\t' : ',';
        std::string lines;
        for (const auto& [key, value] : tasks::CaptureHeaderLines(capture)) {
            lines += key + sep + value + "\r\n";
        }
        std::ifstream in(path.toStdString(), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::size_t start = text.find("\r\nStart");
        QVERIFY(start != std::string::npos);
        text.insert(text.find("\r\n", start + 2) + 2, lines);
        std::ofstream(path.toStdString(), std::ios::binary | std::ios::trunc) << text;
    }

    QVERIFY(f.plot.OpenDatalog(path));
    f.plot.SetSelection(0.5, 0.995);
    const std::vector<OutputReading> again = f.plot.SelectedReadings();
    QCOMPARE(again.size(), std::size_t(50));
    const QString second = dir.filePath(QStringLiteral("again") + name);
    QVERIFY(f.plot.ExportReadings(second));
    std::vector<OutputReading> want(span.begin() + 50, span.begin() + 100);
    readBack(second, want);
    const auto kept = tasks::ReadLogSeries(second.toStdString()).capture;
    QVERIFY(kept.has_value());
    QCOMPARE(kept->card, capture.card);
    QVERIFY(kept->simulated);
    QCOMPARE(kept->programVersion, capture.programVersion);
    QVERIFY(kept->setupWords == capture.setupWords);
}

// A span copies its readings when it is chosen: the live buffer dropping them as it goes on
// changes neither the span's records nor what the analysis and the export take.
void TestPlot::spanKeepsItsReadingsAsTheBufferMovesOn() {
    PlotFixture f;
    f.plot.findChild<QComboBox*>(QStringLiteral("cmbSpan"))->setCurrentIndex(0); // 10 s
    f.FeedStep(1000);
    f.plot.SetSelection(2.0, 3.995);
    const std::vector<OutputReading> chosen = f.plot.SelectedReadings();
    QCOMPARE(chosen.size(), std::size_t(200));
    const QString description = f.plot.SelectionDescription();
    for (int i = 1000; i < 30000; ++i) {
        f.plot.AddReading(StepMotion(i));
    }
    f.plot.RedrawNow();
    QVERIFY(f.plot.LiveReadings().at(0).seconds > 100.0); // none of the span's is left
    const SpanRecords held = f.plot.SelectedSpanRecords();
    QCOMPARE(held.Count(), chosen.size());
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        QCOMPARE(held.Readings()[i].seconds, chosen[i].seconds);
        QCOMPARE(held.Readings()[i].values, chosen[i].values);
    }
    QCOMPARE(f.plot.SelectionDescription(), description);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("span.csv"));
    QVERIFY(f.plot.ExportReadings(path));
    QCOMPARE(tasks::ReadLogSeries(path.toStdString()).records, chosen.size());
}

void TestPlot::ratesLineNamesCaptureAndPart() {
    PlotFixture f;
    const auto rates = [&] {
        return f.plot.findChild<QLabel*>(QStringLiteral("lblRates"))->accessibleName();
    };
    f.FeedStep(1000); // 100 readings a second
    QVERIFY2(rates().contains(QLatin1String("Capture 100 records/s")), qPrintable(rates()));
    QVERIFY2(rates().contains(QLatin1String("part's sample period unknown")), qPrintable(rates()));
    f.plot.setLiveSetupSource(KnownSetup);
    f.plot.SetSelection(2.0, 3.0);
    QVERIFY2(rates().contains(QLatin1String("part 200 Hz (sample period 5.000 ms)")),
             qPrintable(rates()));
}

void TestPlot::datalogWithBadLinesNamesTheFirst() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Datalog_1.csv"));
    {
        std::ofstream out(path.toStdString(), std::ios::binary);
        out << "QTS 48517 Datalog File\r\nDate,5/24/2024\r\nLoopDelay,0 mS\r\nSmpl Prd,1.000 mS\r\n"
               "Avg Cnt,8\r\nIndex,Supply,X Accel,Y Accel,ADC In,Temp,X Incl,Y Incl,New  ,Error,"
               "Status\r\n,V,G,G,V,dgrC,dgr,dgr\r\n";
        out << "1,5,0,0,0,25,10,0,New,OK,0\r\n2,5,0,0,0,25,10\r\n";
        out << "3,5,0,0,0,25,11,0,New,OK,0\r\ngarbage\r\n4,5,0,0,0,25,12,0,New,OK,0\r\n";
    }
    PlotFixture f;
    f.FeedStep(50);
    QVERIFY(f.plot.OpenDatalog(path));
    QCOMPARE(f.plot.FileReadings().size(), std::size_t(3));
    QVERIFY2(f.Source().contains(QLatin1String("2 malformed lines skipped, the first is line 9")),
             qPrintable(f.Source()));
    // Readings that arrive meanwhile go on into the live buffer.
    f.plot.AddReading(StepMotion(50));
    QCOMPARE(f.plot.LiveReadings().size(), std::size_t(51));
    f.plot.ShowLive();
    QVERIFY(f.Source().startsWith(QLatin1String("Live: 51")));
}

void TestPlot::timedDatalogIsDrawnOverItsTimes() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Datalog_2.csv"));
    {
        std::ofstream out(path.toStdString(), std::ios::binary);
        out << "QTS 48517 Datalog File\r\nDate,5/24/2024\r\nStart,2024-05-24T08:15:02.125Z\r\n"
               "LoopDelay,0 mS\r\nSmpl Prd,1.000 mS\r\nAvg Cnt,8\r\n"
               "Index,Time,Supply,X Accel,Y Accel,ADC In,Temp,X Incl,Y Incl,New  ,Error,Status\r\n"
               ",s,V,G,G,V,dgrC,dgr,dgr\r\n";
        // A pause of 4 s after the second record: it shows on the time axis.
        out << "1,0.000000,5,0,0,0,25,10,0,New,OK,0\r\n2,0.010000,5,0,0,0,25,11,0,New,OK,0\r\n"
               "3,4.010000,5,0,0,0,25,12,0,New,OK,0\r\n";
    }
    PlotFixture f;
    QVERIFY(f.plot.OpenDatalog(path));
    const ReadingBuffer& shown = f.plot.FileReadings();
    QCOMPARE(shown.size(), std::size_t(3));
    QCOMPARE(shown.at(1).seconds, 0.01);
    QCOMPARE(shown.at(2).seconds, 4.01);
    QCOMPARE(shown.at(2).values[5], 12.0);
}

// The readout wraps instead of widening the window, says its text to screen readers, and is
// cleared when a datalog replaces the readings it described; one reading is "1 reading".
void TestPlot::readoutKeepsTheWidthAndGoesWithItsSource() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Datalog_1.csv"));
    {
        std::ofstream out(path.toStdString(), std::ios::binary);
        out << "QTS 48517 Datalog File\r\nDate,5/24/2024\r\nLoopDelay,0 mS\r\nSmpl Prd,1.000 mS\r\n"
               "Avg Cnt,8\r\nIndex,Supply,X Accel,Y Accel,ADC In,Temp,X Incl,Y Incl,New  ,Error,"
               "Status\r\n,V,G,G,V,dgrC,dgr,dgr\r\n1,5,0,0,0,25,10,0,New,OK,0\r\n";
    }
    ScriptedPrompter prompter;
    frmPlot plot(NumberLocale{}, prompter);
    plot.resize(plot.minimumSizeHint().width(), 700);
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    auto* readout = plot.findChild<QLabel*>(QStringLiteral("lblReadout"));
    auto* source = plot.findChild<QLabel*>(QStringLiteral("lblSource"));
    const QString prompt = readout->text();

    plot.AddReading(StepMotion(0));
    plot.RedrawNow();
    QCOMPARE(source->text(), QStringLiteral("Live: 1 reading since Clear"));
    QCOMPARE(source->accessibleName(), QStringLiteral("Data source: Live: 1 reading since Clear"));
    plot.AddReading(StepMotion(1));
    plot.RedrawNow();
    QCOMPARE(source->text(), QStringLiteral("Live: 2 readings since Clear, 100.0/s"));

    const int width = plot.width();
    const int least = plot.minimumSizeHint().width();
    emit plot.Canvas().cursorMoved(0.0);
    QCoreApplication::processEvents();
    QVERIFY(readout->text().startsWith(QLatin1String("t = 0.000 s")));
    QCOMPARE(readout->accessibleName(), QStringLiteral("Cursor readout: ") + readout->text());
    QCOMPARE(plot.minimumSizeHint().width(), least);
    QCOMPARE(plot.width(), width);

    QVERIFY(plot.OpenDatalog(path));
    QCOMPARE(readout->text(), prompt);
    QCOMPARE(readout->accessibleName(), QStringLiteral("Cursor readout: ") + prompt);
    QCOMPARE(source->accessibleName(), QStringLiteral("Data source: ") + source->text());
}

void TestPlot::emptyDatalogIsRefused() {
    QTemporaryDir dir;
    const QString empty = dir.filePath(QStringLiteral("empty.csv"));
    QFile(empty).open(QIODevice::WriteOnly);
    PlotFixture f;
    QVERIFY(!f.plot.OpenDatalog(empty));
    QVERIFY(!f.plot.OpenDatalog(dir.filePath(QStringLiteral("missing.csv"))));
    QCOMPARE(f.prompter.shown.size(), std::size_t(2));
    QVERIFY(f.prompter.shown[0].text.find("no datalog records") != std::string::npos);
    QVERIFY(f.prompter.shown[1].text.find("missing.csv") != std::string::npos);
    QVERIFY(!f.plot.ShowingFile());
}

void TestPlot::plotMenuFeedsTheWindowWithoutMoreTraffic() {
    QTemporaryDir dir;
    const auto traced = [&](bool withPlot) {
        const QString trace =
            dir.filePath(withPlot ? QStringLiteral("with.txt") : QStringLiteral("without.txt"));
        sim::SimOptions options = SimStack::QuietBoard();
        options.traceFile = trace.toStdString();
        SimStack stack(options);
        stack.UseUsb();
        frmMain main(stack.services);
        frmPlot* plot = nullptr;
        if (withPlot) {
            LinkPlotWindow(main, stack.services, true);
            main.mnuPlot_Click();
            plot = qobject_cast<frmPlot*>(main.plotWindow());
        }
        for (int i = 0; i < 3; ++i) {
            main.cmdReadData_Click();
        }
        if (plot) {
            [&] {
                QCOMPARE(plot->LiveReadings().size(), std::size_t(3));
                const double shown =
                    std::stod(main.findChild<QLineEdit*>(QStringLiteral("txtReadReg_5"))
                                  ->text()
                                  .toStdString());
                // The box shows three decimals of the same value.
                QVERIFY(std::abs(plot->LiveReadings().newest().values[4] - shown) <= 0.0005);
            }();
        }
        QFile file(trace);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    };
    const QByteArray without = traced(false);
    const QByteArray with = traced(true);
    QVERIFY(!without.isEmpty());
    QCOMPARE(with, without);
}

// The readings taken since the program started are in the window when it first opens, as many
// as its first span shows; the count says how many came since Clear.
void TestPlot::readingsBeforeTheWindowAreShown() {
    SimStack stack(SimStack::QuietBoard());
    stack.UseUsb();
    frmMain main(stack.services);
    LinkPlotWindow(main, stack.services, /*simulated=*/true);
    for (int i = 0; i < 3; ++i) {
        main.cmdReadData_Click();
    }
    main.mnuPlot_Click();
    auto* plot = qobject_cast<frmPlot*>(main.plotWindow());
    QVERIFY(plot != nullptr);
    QCOMPARE(plot->LiveReadings().size(), std::size_t(3));
    main.cmdReadData_Click();
    QCOMPARE(plot->LiveReadings().size(), std::size_t(4)); // each reading once
    QVERIFY(plot->LiveReadings().at(0).seconds <= plot->LiveReadings().at(3).seconds);
    plot->RedrawNow();
    auto* source = plot->findChild<QLabel*>(QStringLiteral("lblSource"));
    QVERIFY2(source->text().startsWith(QLatin1String("Live: 4 readings since Clear")),
             qPrintable(source->text()));
    plot->findChild<QPushButton*>(QStringLiteral("cmdClear"))->click();
    main.cmdReadData_Click();
    plot->RedrawNow();
    QCOMPARE(source->text(), QStringLiteral("Live: 1 reading since Clear"));
}

// Once the buffer holds a whole span its size stands still; the count since Clear and the rate
// say that readings still arrive.
void TestPlot::liveCountKeepsMovingWithAFullSpan() {
    PlotFixture f;
    f.plot.findChild<QComboBox*>(QStringLiteral("cmbSpan"))->setCurrentIndex(0); // 10 s
    f.FeedStep(3000); // 30 s at 100 readings/s
    const std::size_t kept = f.plot.LiveReadings().size();
    QCOMPARE(f.Source(), QStringLiteral("Live: 3000 readings since Clear, 100.0/s"));
    for (int i = 3000; i < 3500; ++i) {
        f.plot.AddReading(StepMotion(i));
    }
    f.plot.RedrawNow();
    QCOMPARE(f.Source(), QStringLiteral("Live: 3500 readings since Clear, 100.0/s"));
    QVERIFY(f.plot.LiveReadings().size() <= kept + 100);
}

QTEST_MAIN(TestPlot)
#include "tst_frmplot.moc"
