// The report as a customer reads it: the PDF through pdftotext and pdftoppm (poppler), on both
// papers, and the report program's exit codes.
#include "platform/prompter.h"
#include "report/model/reportcontent.h"
#include "report/model/reportinfo.h"
#include "report/reportdocument.h"
#include "tasks/analysisrequest.h"
#include "tests/report/reportfixture.h"

#include <QFile>
#include <QHash>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace qts;

namespace {

// Channels are counted from SUPPLY_OUT, so these are offsets from that output and not register
// addresses. FiguresOf and the limits in Content both take a channel in this form.
constexpr int kXIncl = XINCL_OUT - SUPPLY_OUT;
constexpr int kYIncl = YINCL_OUT - SUPPLY_OUT;

// Runs a program to its end and returns its standard output as text. The exit code and standard
// error are handed back only when the caller passes a pointer for them.
QString Run(const QString& program, const QStringList& arguments, int* exitCode = nullptr,
            QString* errors = nullptr) {
    QProcess p;
    // As a test station runs it: no desktop session, so no runtime folder and no display.
    QProcessEnvironment station = QProcessEnvironment::systemEnvironment();
    // With these variables gone, whatever Qt prints for want of a display or a runtime folder
    // lands in the captured standard error. programWritesTheSameReport demands that stream be
    // empty, so it depends on this step.
    for (const char* v : {"XDG_RUNTIME_DIR", "DISPLAY", "WAYLAND_DISPLAY"}) {
        station.remove(QString::fromLatin1(v));
    }
    p.setProcessEnvironment(station);
    p.start(program, arguments);
    // Blocks for at most 60 s. QProcess buffers both output channels meanwhile, so a program that
    // writes much does not stall on a full pipe before it is read below.
    p.waitForFinished(60000);
    // A crash is reported as -1, a code that no row of programExitCodes_data expects, so a crash
    // cannot pass for a planned refusal.
    if (exitCode) {
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    if (errors) {
        *errors = QString::fromUtf8(p.readAllStandardError());
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Page 0 means the whole document; any page from 1 up is extracted alone by giving it as both
// first and last page. With -layout the columns stay side by side, so a table row comes out as one
// line, padded with blanks.
QString PdfText(const QString& path, int page = 0) {
    QStringList args = {QStringLiteral("-layout")};
    if (page > 0) {
        args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l")
             << QString::number(page);
    }
    return Run(QStringLiteral("pdftotext"), args << path << QStringLiteral("-"));
}

// Reads the count from pdfinfo's "Pages:" line. Without such a line the answer is 0, which callers
// must treat as a failure, since a loop over the pages would then check nothing.
int PdfPages(const QString& path) {
    const QString info = Run(QStringLiteral("pdfinfo"), {path});
    const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Builds the report that the tests share: a log from the fixture, analysed with default settings,
// with fixed names and a fixed report time of 11:00. The tests look for these very strings in the
// PDF, so a change here needs the same change there.
ReportContent Content(bool simulated) {
    const tasks::LogSeries series = testing::NoisyLog(simulated);
    tasks::AnalysisRequest request;
    ReportContent c = ContentOfLog(
        series, tasks::AnalyzeSeries(series, "run.csv", request),
        {"QTS48517-A rev B", "SN-0042", "A. Tester", "Board on the granite table, door closed."},
        "2027-01-03T11:00:00Z");
    c.caption = kAppTitle;
    c.version = std::string(ProgramVersion());
    c.product = "QTS48517-A";
    // The result of FiguresOf is dereferenced unchecked, so the fixture's log has to yield figures
    // for XINCL_OUT.
    const double density = FiguresOf(c, kXIncl)->report.noise.density;
    // Limits are derived from the measured density, not from fixed numbers, so the verdicts hold
    // if the fixture's noise changes: twice the X density passes, and a tenth of it is too strict
    // for Y. The order matters too, as theFirstPageKeepsItsWordsOnThePage removes the second entry
    // to get rid of the only failure.
    c.limits = {{kXIncl, LimitFigure::NoiseDensity, density * 2.0},  // passes
                {kYIncl, LimitFigure::NoiseDensity, density / 10.0}, // fails
                {kXIncl, LimitFigure::BiasInstability, 1.0},         // passes or not reached
                {kYIncl, LimitFigure::TempcoMagnitude, 1.0}};        // not significant
    return c;
}

// Blanks and line ends as one space: a cell's text is whole when it appears so.
QString Squeezed(QString text) {
    return text.replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" "));
}

} // namespace

class TestReportDocument : public QObject {
    Q_OBJECT
private slots:
    void firstPageTellsTheCustomer();
    // Qt Test calls a slot ending in _data first and then runs the slot of the same name once for
    // each row, so the two names must stay paired.
    void everyPageHasItsFurniture_data();
    void everyPageHasItsFurniture();
    void noCellIsCut();
    void theFirstPageKeepsItsWordsOnThePage();
    void programWritesTheSameReport();
    void programExitCodes_data();
    void programExitCodes();
};

void TestReportDocument::firstPageTellsTheCustomer() {
    QTemporaryDir dir;
    const ReportContent c = Content(true);
    const QString path = dir.filePath(QStringLiteral("R.pdf"));
    // WriteReport answers with an empty string on success, so a failed comparison prints what it
    // returned instead.
    QCOMPARE(WriteReport(c, path), QString());
    const QString first = PdfText(path, 1);
    // The figures follow from the log: 12000 samples have 11999 gaps, and 11999 x 5 ms = 59.995 s,
    // where 5 ms is the period of 200 Hz. The time wanted here is the log's start at 10:00, not
    // the report's own time at 11:00.
    const QStringList wanted = {QString::fromLatin1(kAppTitle),
                                QStringLiteral("version ") + Q(c.version),
                                QStringLiteral("QTS48517-A rev B"),
                                QStringLiteral("SN-0042"),
                                QStringLiteral("A. Tester"),
                                QStringLiteral("2027-01-03T10:00:00Z"),
                                QStringLiteral("59.995 s"),
                                QStringLiteral("12000 of 12000"),
                                QStringLiteral("against the part's 200.000 Hz"),
                                QStringLiteral("USB-SPI card"),
                                QStringLiteral("SIMULATED DATA"),
                                QStringLiteral("Sample period 5.005 ms (SMPL_PRD 0x0014)"),
                                QStringLiteral("Verdict: FAIL"),
                                QStringLiteral("1 of 4 limits not met"),
                                QStringLiteral("no verdict"),
                                QStringLiteral("QTS48517-A")};
    for (const QString& w : wanted) {
        // The missing string is the failure message; without it a failure would not tell which
        // entry of the list was absent.
        QVERIFY2(first.contains(w), qPrintable(w));
    }
    // Each limit row: figure, channel, value with its unit, the limit with its unit, verdict.
    const QString rows = Squeezed(first);
    // The digits are left open because they depend on the noise, but the form is fixed: one digit,
    // three decimals and a two-digit negative exponent, for value and limit alike. Matching the
    // row as one string also proves that the cells stand in this order.
    QVERIFY(rows.contains(QRegularExpression(
        QStringLiteral("Noise density XINCL_OUT \\d\\.\\d{3}E-\\d\\d \u00b0/\u221aHz \u2264 "
                       "\\d\\.\\d{3}E-\\d\\d \u00b0/\u221aHz PASS"))));
    QVERIFY(rows.contains(QRegularExpression(
        QStringLiteral("Noise density YINCL_OUT \\d\\.\\d{3}E-\\d\\d \u00b0/\u221aHz \u2264 "
                       "\\d\\.\\d{3}E-\\d\\d \u00b0/\u221aHz FAIL"))));
    // The limit of 1.0 must print as 1.000E+00. The value is left open, since what counts is that
    // a slope that is not significant gets no verdict instead of a pass.
    QVERIFY(rows.contains(QRegularExpression(QStringLiteral(
        "Tempco \\(magnitude\\) YINCL_OUT .* \u2264 1\\.000E\\+00 \u00b0/\u00b0C no verdict"))));
    // Only the label is checked, because this limit may pass or may be not reached, depending on
    // the log.
    QVERIFY(rows.contains(QStringLiteral("Bias instability XINCL_OUT")));

    // The rest: the figures, the method, the notes, the appendix.
    const QString all = PdfText(path);
    for (const char* w :
         {"Figures per channel", "Allan deviation", "Frequency (Hz)", "Method", "NIST Special",
          "Welch", "not reached", "Notes", "Board on the granite table, door closed.",
          "Appendix: registers of the part", "XINCL_NULL", "COMMAND"}) {
        QVERIFY2(all.contains(QString::fromUtf8(w)), w);
    }
    // The JSON twin says the same.
    QFile twin(dir.filePath(QStringLiteral("R.json")));
    // WriteReport puts the JSON beside the PDF under the same base name, so R.pdf brings R.json
    // without a second call.
    QVERIFY(twin.open(QIODevice::ReadOnly));
    const QJsonObject json = QJsonDocument::fromJson(twin.readAll()).object();
    QCOMPARE(json[QStringLiteral("verdict")].toString(), QStringLiteral("FAIL"));
    QCOMPARE(json[QStringLiteral("serial")].toString(), QStringLiteral("SN-0042"));

    // A page as a picture, to look at.
    QCOMPARE(Run(QStringLiteral("pdftoppm"),
                 {QStringLiteral("-r"), QStringLiteral("50"), QStringLiteral("-png"),
                  QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                  QStringLiteral("1"), path, dir.filePath(QStringLiteral("page"))}),
             QString());
    // pdftoppm pads the page number to the width of the page count: page-1.png for fewer than ten
    // pages, page-01.png from ten on. Loading a file that does not exist gives a null image, so
    // one of the two is enough.
    const QImage page(dir.filePath(QStringLiteral("page-01.png")));
    const QImage other(dir.filePath(QStringLiteral("page-1.png")));
    QVERIFY(!page.isNull() || !other.isNull());
}

// Two rows cover both values of each flag without running all four combinations.
void TestReportDocument::everyPageHasItsFurniture_data() {
    QTest::addColumn<bool>("simulated");
    QTest::addColumn<bool>("letter");
    QTest::newRow("simulated, A4") << true << false;
    QTest::newRow("a real part, Letter") << false << true;
}

void TestReportDocument::everyPageHasItsFurniture() {
    QFETCH(bool, simulated);
    QFETCH(bool, letter);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("R.pdf"));
    QCOMPARE(WriteReport(Content(simulated), path, {letter ? QPageSize::Letter : QPageSize::A4}),
             QString());
    const QString size = Run(QStringLiteral("pdfinfo"), {path});
    // pdfinfo gives the size in points, 72 to the inch: Letter is 8.5 x 72 = 612 by 11 x 72 = 792.
    // A4 is 595.28 by 841.89, so the check also needs the page box to be in whole points.
    QVERIFY2(size.contains(letter ? QStringLiteral("612 x 792") : QStringLiteral("595 x 842")),
             qPrintable(size));
    const int pages = PdfPages(path);
    // Also guards the loop below, which would pass without checking a page if PdfPages returned 0.
    QVERIFY(pages >= 4);
    for (int p = 1; p <= pages; ++p) {
        const QString text = PdfText(path, p);
        QVERIFY2(text.contains(QStringLiteral("Page %1 of %2").arg(p).arg(pages)),
                 qPrintable(QString::number(p)));
        QVERIFY(text.contains(QStringLiteral("DUT QTS48517-A rev B")));
        QVERIFY(text.contains(QStringLiteral("S/N SN-0042")));
        QVERIFY(text.contains(QStringLiteral("2027-01-03T11:00:00Z UTC")));
        // Compared in both directions: the mark must stand on every page of a simulated report and
        // on no page of a real one.
        QCOMPARE(text.contains(QStringLiteral("SIMULATED DATA")), simulated);
    }
    // The log that is not simulated carries neither the interface nor the setup, and the report
    // has to say so instead of leaving the lines out.
    if (!simulated) {
        const QString first = PdfText(path, 1);
        QVERIFY(first.contains(QStringLiteral("interface unknown")));
        QVERIFY(first.contains(QStringLiteral("setup not recorded")));
    }
}

void TestReportDocument::noCellIsCut() {
    // The register dump is the widest table; its cells and the limits' must all be there whole.
    QTemporaryDir dir;
    const ReportContent c = Content(true);
    const QString path = dir.filePath(QStringLiteral("R.pdf"));
    QCOMPARE(WriteReport(c, path), QString());
    const QString text = Squeezed(PdfText(path));
    int cells = 0;
    // The expected cells come from RegisterDump itself, with the report's own registers and
    // locale, so the test follows the table when registers are added or reworded.
    for (const RegisterDumpLine& line : RegisterDump(c.registers, c.locale)) {
        for (const std::string& cell : line) {
            // The cell is squeezed in the same way as the page, or runs of blanks inside it would
            // not match. Empty cells are skipped because every text contains the empty string, and
            // they would only inflate the count.
            const QString whole = Squeezed(Q(cell)).trimmed();
            if (!whole.isEmpty()) {
                ++cells;
                QVERIFY2(text.contains(whole), qPrintable(whole));
            }
        }
    }
    // An empty or nearly empty dump would pass the loop with little checked; this makes sure that
    // there was a table to look for.
    QVERIFY(cells > 100);
}

void TestReportDocument::theFirstPageKeepsItsWordsOnThePage() {
    // A verdict of many words, and a summary with a long setup line: the banner's type and the
    // summary's long cell give way (smaller, wrapped), never the text.
    QTemporaryDir dir;
    ReportContent c = Content(true);
    // No failure: "NO VERDICT — N of 3 limits cannot be judged".
    c.limits.erase(c.limits.begin() + 1);
    // Twelve entries of 17 or 18 characters make a line of 206 characters, too long for one line
    // of the summary at the body's size.
    c.setupLine.clear();
    for (int i = 0; i < 12; ++i) {
        c.setupLine += "ALM_MAG" + std::to_string(i) + " 0x0000, ";
    }
    const QString path = dir.filePath(QStringLiteral("R.pdf"));
    QCOMPARE(WriteReport(c, path), QString());
    const QString boxes =
        Run(QStringLiteral("pdftotext"),
            {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
             QStringLiteral("-bbox"), path, QStringLiteral("-")});
    // With -bbox, pdftotext writes the page size and a box for each word, all in points, so the
    // layout can be measured without rendering the page.
    const auto page = QRegularExpression(QStringLiteral("<page width=\"([0-9.]+)\"")).match(boxes);
    QVERIFY(page.hasMatch());
    const double width = page.captured(1).toDouble();
    QHash<QString, double> heights;
    QString words;
    // The captures are, in order, left, top, right, bottom and the word itself.
    const QRegularExpression word(QStringLiteral(
        "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">"
        "([^<]*)</word>"));
    for (auto it = word.globalMatch(boxes); it.hasNext();) {
        const auto m = it.next();
        const QString text = m.captured(5);
        // Each word must end at least 20 points before the right edge: on a page 595 points wide,
        // at 575 or less. Text that runs off the paper would still be found by a plain text
        // search, so only the box shows it.
        QVERIFY2(m.captured(3).toDouble() <= width - 20.0, qPrintable(text));
        // A word that occurs more than once keeps the height of its last occurrence.
        heights.insert(text, m.captured(4).toDouble() - m.captured(2).toDouble());
        words += text + QLatin1Char(' ');
    }
    // The count is left open because bias instability may pass or be not reached, which gives 1 or
    // 2 of the 3. This also fails if no words were matched at all and the loop above had nothing
    // to check.
    QVERIFY2(words.contains(QRegularExpression(
                 QStringLiteral("NO VERDICT \u2014 \\d of 3 limits cannot be judged"))),
             qPrintable(words));
    // The summary is set in the body's type, as the limits table below it.
    QVERIFY(heights.contains(QStringLiteral("Setup")) &&
            heights.contains(QStringLiteral("Channel")));
    // The box height stands for the type size. The 5 % allows for rounding: if "Channel" is 10
    // points high, "Setup" may be no lower than 9.5.
    QVERIFY(heights[QStringLiteral("Setup")] >= 0.95 * heights[QStringLiteral("Channel")]);
}

// Takes the whole way from a datalog on disk through the report program to the PDF and its JSON,
// where the tests above call WriteReport directly.
void TestReportDocument::programWritesTheSameReport() {
    QTemporaryDir dir;
    // A timed datalog as the program writes it.
    const QString log = dir.filePath(QStringLiteral("run.csv"));
    {
        // The inner block closes the file before the program starts; otherwise the last rows could
        // still sit in the buffer and the program would read a short log.
        QFile f(log);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QByteArray text =
            "QTS 48517 Datalog File\r\nDate,01/03/27\r\nStart,2027-01-03T10:00:00.000Z\r\n"
            "LoopDelay,0 mS\r\nSmpl Prd,5.005 mS\r\nAvg Cnt,1\r\n"
            "Index,Time,Supply,X Accel,Y Accel,ADC In,Temp,X Incl,Y Incl,New  ,Error,Status\r\n"
            ",s,V,G,G,V,dgrC,dgr,dgr\r\n";
        // The X noise is made without a random source, so each run gives the same figures: 7919
        // leaves 4 when divided by 5, so the values go 12.45, 12.55, 12.525, 12.5, 12.475 and
        // repeat. Six decimals keep the 5.005 ms step exact, up to 15.009995 s in the last row.
        for (int i = 0; i < 3000; ++i) {
            text += QStringLiteral("%1,%2,3.3,0.2,0.1,0,25,%3,-3.2,New,OK,0\r\n")
                        .arg(i + 1)
                        .arg(i * 0.005005, 0, 'f', 6)
                        .arg(12.5 + 0.025 * ((i * 7919) % 5 - 2))
                        .toLatin1();
        }
        f.write(text);
    }
    const QString limits = dir.filePath(QStringLiteral("L.json"));
    {
        QFile f(limits);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(
            R"({"product": "P", "limits": [{"channel": "XINCL_OUT", "figure": "noise_density", "max": 1, "unit": "dgr/√Hz"}]})");
    }
    int code = -1;
    QString errors;
    const QString out = dir.filePath(QStringLiteral("R.pdf"));
    const QString said =
        Run(QStringLiteral(QTS_REPORT_PROGRAM),
            {log, QStringLiteral("--limits"), limits, QStringLiteral("--dut"), QStringLiteral("D1"),
             QStringLiteral("--serial"), QStringLiteral("S1"), QStringLiteral("--operator"),
             QStringLiteral("Op"), QStringLiteral("--notes"), QStringLiteral("quiet minute"),
             QStringLiteral("--output"), out},
            &code, &errors);
    // Standard output is compared whole, so an extra line there fails the test just as a wrong
    // verdict does.
    QCOMPARE(code, 0);
    // A station's log holds the program's own line and nothing of Qt's.
    QCOMPARE(said, out + QStringLiteral(": PASS\n"));
    QCOMPARE(errors, QString());
    const QString text = PdfText(out);
    for (const char* w : {"DUT D1", "S/N S1", "Op", "quiet minute", "Verdict: PASS",
                          "interface unknown", "setup not recorded", "2027-01-03T10:00:00Z"}) {
        QVERIFY2(text.contains(QString::fromUtf8(w)), w);
    }
    QFile twin(dir.filePath(QStringLiteral("R.json")));
    QVERIFY(twin.open(QIODevice::ReadOnly));
    const QJsonObject json = QJsonDocument::fromJson(twin.readAll()).object();
    QCOMPARE(json[QStringLiteral("operator")].toString(), QStringLiteral("Op"));
    QCOMPARE(json[QStringLiteral("verdict")].toString(), QStringLiteral("PASS"));
    QVERIFY(json[QStringLiteral("analysis")].toObject().contains(QStringLiteral("channels")));
}

void TestReportDocument::programExitCodes_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("says");
    // The rows are built before the temporary folder of a run exists, so they hold markers that
    // programExitCodes replaces with real paths.
    const QString log = QStringLiteral("@LOG@");
    // The rows fix the meaning of the codes: 0 for a report written, even with a failed limit; 3
    // for a failed limit under --fail-exit; 1 for a file or its content that cannot be used; 2 for
    // a wrong command line. An empty last column matches any error text, so those rows check the
    // code alone.
    QTest::newRow("a pass") << QStringList{log} << 0 << QString();
    QTest::newRow("a fail") << QStringList{log, QStringLiteral("--limits"),
                                           QStringLiteral("@FAIL@")}
                            << 0 << QString();
    QTest::newRow("a fail asked to exit so")
        << QStringList{log, QStringLiteral("--limits"), QStringLiteral("@FAIL@"),
                       QStringLiteral("--fail-exit")}
        << 3 << QString();
    QTest::newRow("no such log") << QStringList{QStringLiteral("@DIR@/none.csv")} << 1
                                 << QStringLiteral("none.csv");
    QTest::newRow("a limit in the wrong unit")
        << QStringList{log, QStringLiteral("--limits"), QStringLiteral("@UNIT@")} << 1
        << QStringLiteral("\"g/\u221aHz\" is not the figure's unit \"\u00b0/\u221aHz\"");
    QTest::newRow("no log named") << QStringList{} << 2 << QString();
    QTest::newRow("a log and a plan's results")
        << QStringList{log, QStringLiteral("--plan"), log} << 2 << QStringLiteral("not both");
    QTest::newRow("a log given as a plan's results")
        << QStringList{QStringLiteral("--plan"), log} << 1
        << QStringLiteral("not the results of a plan");
    QTest::newRow("an unknown option")
        << QStringList{log, QStringLiteral("--colour")} << 2 << QString();
    QTest::newRow("an unknown channel to plot")
        << QStringList{log, QStringLiteral("--plot"), QStringLiteral("ZINCL_OUT")} << 2
        << QStringLiteral("ZINCL_OUT");
    QTest::newRow("an output that cannot be written")
        << QStringList{log, QStringLiteral("--output"), QStringLiteral("@DIR@/no/such/R.pdf")} << 1
        << QStringLiteral("R.pdf");
}

void TestReportDocument::programExitCodes() {
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    QFETCH(QString, says);
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("run.jsonl"));
    {
        QFile f(log);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // JSON lines as the tool writes them.
        for (int i = 0; i < 2000; ++i) {
            // Each line carries the same wall-clock time, so only "t" advances, by 5 ms a line.
            // The inclination repeats the same five values as the CSV log in
            // programWritesTheSameReport.
            f.write(QStringLiteral("{\"index\":%1,\"t\":%2,\"time\":\"2027-01-03T10:00:00.000Z\","
                                   "\"SUPPLY_OUT\":3.3,\"XACCL_OUT\":0.2,\"YACCL_OUT\":0.1,"
                                   "\"AUX_ADC\":0,\"TEMP_OUT\":25,\"XINCL_OUT\":%3,"
                                   "\"YINCL_OUT\":-3.2,\"ROT_OUT\":0,\"new_data\":true,"
                                   "\"alarm\":false,\"status\":0}\n")
                        .arg(i + 1)
                        .arg(i * 0.005, 0, 'f', 3)
                        .arg(12.5 + 0.025 * ((i * 7919) % 5 - 2))
                        .toUtf8());
        }
    }
    // Writes a file with one limit, on the noise density of XINCL_OUT, and returns its path. The
    // number goes out in short form, 1e-9 as 1e-09, which is valid JSON.
    const auto limitsFile = [&dir](const char* name, const char* unit, double most) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile f(path);
        if (f.open(QIODevice::WriteOnly)) {
            f.write(QStringLiteral("{\"limits\": [{\"channel\": \"XINCL_OUT\", \"figure\": "
                                   "\"noise_density\", \"max\": %1, \"unit\": \"%2\"}]}")
                        .arg(most)
                        .arg(QString::fromUtf8(unit))
                        .toUtf8());
        }
        return path;
    };
    // The escapes are the three UTF-8 bytes of the root sign. A hex escape runs on as long as hex
    // digits follow, so it ends here only because "H" is not one. The limit of 1e-9 lies far below
    // the log's noise, so it fails.
    const QString fail = limitsFile("fail.json", "dgr/\xe2\x88\x9aHz", 1e-9);
    const QString unit = limitsFile("unit.json", "g/\xe2\x88\x9aHz", 1.0);
    for (QString& a : arguments) {
        a.replace(QStringLiteral("@LOG@"), log)
            .replace(QStringLiteral("@FAIL@"), fail)
            .replace(QStringLiteral("@UNIT@"), unit)
            .replace(QStringLiteral("@DIR@"), dir.path());
    }
    // Sends the report into the temporary folder, where the last two checks look for it. The row
    // with its own --output keeps it, and the row without arguments stays empty, as anything added
    // would no longer test a bare call.
    if (!arguments.contains(QStringLiteral("--output")) && !arguments.isEmpty()) {
        arguments << QStringLiteral("--output") << dir.filePath(QStringLiteral("R.pdf"));
    }
    int exit = -1;
    QString errors;
    Run(QStringLiteral(QTS_REPORT_PROGRAM), arguments, &exit, &errors);
    QVERIFY2(exit == code, qPrintable(QString::number(exit) + QLatin1Char(' ') + errors));
    QVERIFY2(errors.contains(says), qPrintable(errors));
    // Both files must exist after 0 and 3 and neither after 1 and 2: --fail-exit changes the code
    // but not the writing, and a refused run leaves no half of the pair behind.
    QCOMPARE(QFile::exists(dir.filePath(QStringLiteral("R.pdf"))), code == 0 || code == 3);
    QCOMPARE(QFile::exists(dir.filePath(QStringLiteral("R.json"))), code == 0 || code == 3);
}

// The class with Q_OBJECT is defined in this source file and not in a header, so the moc file has
// to be included after it; without that the link fails for want of its meta-object.
QTEST_MAIN(TestReportDocument)
#include "tst_reportdocument.moc"
