// The main window's parts that stand on their own: the dial's figure, and the program's command
// line, locale and signal handling.
#include "app/commandline.h"
#include "app/signalexit.h"
#include "app/systemlocale.h"
#include "ui/main/angledial.h"
#include "ui/main/angledrawing.h"
#include "ui/main/cachedpanelstyle.h"

#include <QLineEdit>
#include <QScreen>
#include <QTest>

#include <cmath>
#include <csignal>
#include <numbers>

using namespace qts;

namespace {
constexpr double kWidth = 2880; // inner width in twips: h = 1440
constexpr double kH = kWidth / 2;
constexpr double kTolerance = 1.0; // twips

bool Near(double a, double b) {
    return std::fabs(a - b) <= kTolerance;
}

struct Point {
    double x, y;
};

// Where a figure element should be for angle deg, from plain geometry.
Point Corner(double deg, int quarter) {
    // Corner n sits at 45 + 90 n degrees from the x axis (y down), turning counterclockwise
    // on screen with deg: P1 bottom right, P2 top right, P3 top left, P4 bottom left at 0.
    const double k = kH / 2.5;
    const double a = (45.0 - deg - 90.0 * quarter) * std::numbers::pi / 180.0;
    return {kH + k * std::cos(a), kH + k * std::sin(a)};
}

std::vector<DialShape> Draw(double deg) {
    RecordedFigure figure;
    DrawAngleFigure(figure, kWidth, deg);
    return figure.shapes;
}
} // namespace

class TestMainParts : public QObject {
    Q_OBJECT
private slots:
    void dialFigure_data();
    void dialFigure();
    void dialRedrawsFromScratch();
    void dialWidgetKeepsFigureInTwips();
    void dialPaintsAsDrawnFresh_data();
    void dialPaintsAsDrawnFresh();
    void cachedPanelLooksAsTheStylePaintsIt_data();
    void cachedPanelLooksAsTheStylePaintsIt();
    void commandLine_data();
    void commandLine();
    void shortDateLetters_data();
    void shortDateLetters();
    void signalRunsHandlerFromEventLoop();
};

void TestMainParts::dialFigure_data() {
    QTest::addColumn<double>("deg");
    QTest::addColumn<double>("markX");
    QTest::addColumn<double>("markY");
    const double d = kH / 3.33 * std::sqrt(0.5);
    QTest::newRow("0: mark top left") << 0.0 << kH - d << kH - d;
    QTest::newRow("90: mark bottom left") << 90.0 << kH - d << kH + d;
    QTest::newRow("360 as 0") << 360.0 << kH - d << kH - d;
    QTest::newRow("-90: mark top right") << -90.0 << kH + d << kH - d;
}

void TestMainParts::dialFigure() {
    QFETCH(double, deg);
    QFETCH(double, markX);
    QFETCH(double, markY);
    const auto shapes = Draw(deg);
    QCOMPARE(shapes.size(), size_t(8));
    using K = DialShape::Kind;

    // The two fixed circles.
    QCOMPARE(shapes[0].kind, K::Circle);
    QVERIFY(Near(shapes[0].cx, kH) && Near(shapes[0].cy, kH));
    QVERIFY(Near(shapes[0].radius, kH - 26));
    QCOMPARE(shapes[1].kind, K::Circle);
    QVERIFY(Near(shapes[1].radius, kH / 1.5 - 5));

    // The square: four sides joining the corners in turn.
    const double rotation = std::fmod(deg, 360.0);
    for (int side = 0; side < 4; ++side) {
        const DialShape& s = shapes[2 + side];
        QCOMPARE(s.kind, K::Line);
        QCOMPARE(s.penWidth, 1);
        const Point a = Corner(rotation, side);
        const Point b = Corner(rotation, (side + 1) % 4);
        QVERIFY2(Near(s.x1, a.x) && Near(s.y1, a.y) && Near(s.x2, b.x) && Near(s.y2, b.y),
                 qPrintable(QString("side %1: (%2,%3)-(%4,%5)")
                                .arg(side)
                                .arg(s.x1)
                                .arg(s.y1)
                                .arg(s.x2)
                                .arg(s.y2)));
    }

    // The corner mark.
    QCOMPARE(shapes[6].kind, K::Circle);
    QVERIFY(Near(shapes[6].radius, 20));
    QVERIFY2(Near(shapes[6].cx, markX) && Near(shapes[6].cy, markY),
             qPrintable(QString("mark at %1,%2").arg(shapes[6].cx).arg(shapes[6].cy)));

    // The pointer, twice as wide, from just inside the inner circle to just inside the outer
    // one, its outer end 4 twips up and left.
    const DialShape& pointer = shapes[7];
    QCOMPARE(pointer.kind, K::Line);
    QCOMPARE(pointer.penWidth, 2);
    const double r = deg * std::numbers::pi / 180.0;
    const double R = kH - 50;
    QVERIFY(Near(pointer.x1, kH + R * std::cos(r) / 1.5));
    QVERIFY(Near(pointer.y1, kH - R * std::sin(r) / 1.5));
    QVERIFY(Near(pointer.x2, kH + R * std::cos(r) - 4));
    QVERIFY(Near(pointer.y2, kH - R * std::sin(r) - 4));
}

void TestMainParts::dialRedrawsFromScratch() {
    RecordedFigure figure;
    DrawAngleFigure(figure, kWidth, 10);
    DrawAngleFigure(figure, kWidth, 50);
    QCOMPARE(figure.shapes.size(), size_t(8));
    const auto fresh = Draw(50);
    QCOMPARE(figure.shapes[7].x2, fresh[7].x2);
}

void TestMainParts::dialWidgetKeepsFigureInTwips() {
    AngleDial dial;
    dial.resize(dial.sizeHint());
    dial.DrawAngle(90);
    const double h = dial.innerWidthTwips() / 2;
    QVERIFY(h > 1300 && h < 1500); // about 2890 twips wide
    QCOMPARE(dial.figure().size(), size_t(8));
    const DialShape& pointer = dial.figure()[7];
    QVERIFY(pointer.y2 < pointer.y1); // points up
    QVERIFY(std::fabs(pointer.x2 - (h - 4)) < 2);
    // Painting (covered and shown again) draws from the kept figure.
    const QImage image = dial.grab().toImage();
    QVERIFY(!image.isNull());
    QCOMPARE(dial.figure().size(), size_t(8));
}

// The dial keeps its fixed circles drawn between passes and repaints only where the moving
// figure was and is: after other angles and sizes, both its own painting and what reached the
// screen through those partial repaints must show exactly what a new dial shows.
void TestMainParts::dialPaintsAsDrawnFresh_data() {
    QTest::addColumn<QList<double>>("angles");
    QTest::addColumn<int>("growBy");
    QTest::newRow("one angle") << QList<double>{50} << 0;
    QTest::newRow("after other angles") << QList<double>{10, -170, 50} << 0;
    QTest::newRow("small steps") << QList<double>{0, 0.4, 0.8, 1.3, 2, 3.1, 4.5} << 0;
    QTest::newRow("half turns") << QList<double>{45, -135, 135, -45, 90} << 0;
    QTest::newRow("after a resize") << QList<double>{10, 50} << 40;
    QTest::newRow("after a shrink") << QList<double>{-60, 120, 30} << -30;
}

void TestMainParts::dialPaintsAsDrawnFresh() {
    QFETCH(QList<double>, angles);
    QFETCH(int, growBy);
    AngleDial used;
    used.resize(used.sizeHint());
    used.show();
    QVERIFY(QTest::qWaitForWindowExposed(&used));
    for (double deg : angles) {
        used.DrawAngle(deg);
        QCoreApplication::processEvents(); // the repaint a pass yields for
        if (deg == angles.front() && growBy != 0) {
            used.resize(used.size() + QSize(growBy, growBy));
            QCoreApplication::processEvents();
        }
    }
    AngleDial fresh;
    fresh.resize(used.size());
    fresh.DrawAngle(angles.back());
    const QImage expected = fresh.grab().toImage();
    QScreen* screen = used.screen();
    QVERIFY(screen);
    const QImage shown = screen->grabWindow(used.winId()).toImage();
    QCOMPARE(shown.convertToFormat(expected.format()), expected);
    QCOMPARE(used.grab().toImage(), expected);
}

// A box with the cached panel looks exactly as the plain style paints it, in every state.
void TestMainParts::cachedPanelLooksAsTheStylePaintsIt_data() {
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QColor>("base");
    QTest::newRow("plain") << true << false << QColor(Qt::white);
    QTest::newRow("disabled") << false << false << QColor(Qt::white);
    QTest::newRow("read-only, grey") << true << true << QColor(Qt::lightGray);
}

void TestMainParts::cachedPanelLooksAsTheStylePaintsIt() {
    QFETCH(bool, enabled);
    QFETCH(bool, readOnly);
    QFETCH(QColor, base);
    CachedPanelStyle style;
    QLineEdit cached;
    cached.setStyle(&style);
    QLineEdit plain;
    for (QLineEdit* box : {&cached, &plain}) {
        box->resize(92, 22);
        box->setAlignment(Qt::AlignRight);
        // Painted once in another state first, so a stale panel would show.
        box->setText("-12.345");
        (void)box->grab();
        box->setEnabled(enabled);
        box->setReadOnly(readOnly);
        QPalette palette = box->palette();
        palette.setColor(QPalette::Base, base);
        box->setPalette(palette);
        box->setText("3.300");
    }
    QCOMPARE(cached.grab().toImage(), plain.grab().toImage());
    cached.setStyle(nullptr);
}

void TestMainParts::commandLine_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("simulate");
    QTest::addColumn<bool>("help");
    QTest::addColumn<bool>("nonEmpty");
    QTest::addColumn<bool>("error");
    QTest::newRow("none") << QStringList{} << false << false << false << false;
    QTest::newRow("simulate") << QStringList{"--simulate"} << true << false << true << false;
    QTest::newRow("sim option") << QStringList{"--simulate", "--sim-noise", "off"} << true << false
                                << true << false;
    QTest::newRow("help") << QStringList{"--help"} << false << true << true << false;
    QTest::newRow("unknown") << QStringList{"--frobnicate"} << false << false << true << true;
    QTest::newRow("bad sim value")
        << QStringList{"--simulate", "--sim-noise", "maybe"} << true << false << true << true;
}

void TestMainParts::commandLine() {
    QFETCH(QStringList, args);
    QFETCH(bool, simulate);
    QFETCH(bool, help);
    QFETCH(bool, nonEmpty);
    QFETCH(bool, error);
    std::vector<std::string> storage{"qts48517-eval"};
    for (const QString& a : args) {
        storage.push_back(a.toStdString());
    }
    std::vector<char*> argv;
    for (auto& s : storage) {
        argv.push_back(s.data());
    }
    const CommandLine cl = ParseCommandLine(int(argv.size()), argv.data());
    QCOMPARE(cl.simulate, simulate);
    QCOMPARE(cl.help, help);
    QCOMPARE(cl.nonEmpty, nonEmpty);
    QCOMPARE(!cl.error.empty(), error);
    if (args.contains("off")) {
        QVERIFY(!cl.simOptions.noise);
    }
}

// The system's short date pattern, turned into ours, writes the date as Qt would.
void TestMainParts::shortDateLetters_data() {
    QTest::addColumn<QString>("qt");
    QTest::addColumn<QString>("written");
    QTest::newRow("US") << "M/d/yy"
                        << "3/7/24";
    QTest::newRow("German") << "dd.MM.yy"
                            << "07.03.24";
    QTest::newRow("ISO") << "yyyy-MM-dd"
                         << "2024-03-07";
    QTest::newRow("short month name") << "d MMM yyyy"
                                      << "7 Mar 2024";
    QTest::newRow("month name") << "MMMM d, yyyy"
                                << "March 7, 2024";
    QTest::newRow("quoted") << "d'/'M'/'yyyy"
                            << "7/3/2024";
    QTest::newRow("quoted letters") << "d 'de' MMMM 'de' yyyy"
                                    << "7 de March de 2024";
    QTest::newRow("day name dropped to number") << "ddd d"
                                                << "07 7";
}

void TestMainParts::shortDateLetters() {
    QFETCH(QString, qt);
    QFETCH(QString, written);
    NumberLocale locale = NumberLocaleFrom(QLocale::c());
    locale.shortDateFormat = ShortDateLetters(qt);
    QCOMPARE(QString::fromStdString(FormatShortDate(2024, 3, 7, locale)), written);
}

void TestMainParts::signalRunsHandlerFromEventLoop() {
#ifdef Q_OS_WIN
    QSKIP("Windows ends a program by console and session events, not signals "
          "(tst_win32_consoleexit)");
#endif
    for (int sig : {SIGTERM, SIGINT}) {
        int calls = 0;
        SignalExit exit([&] { ++calls; });
        QVERIFY(exit.Installed());
        std::raise(sig);
        QCOMPARE(calls, 0); // nothing runs inside the handler
        QCoreApplication::processEvents();
        QCOMPARE(calls, 1);
    }
}

QTEST_MAIN(TestMainParts)
#include "tst_mainparts.moc"
