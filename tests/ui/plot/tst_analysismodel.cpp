// The analysis model without a window: which records a span takes, what its settings work out,
// the limits' verdicts at their boundary, and the texts the views and the report take from it.
#define DOCTEST_CONFIG_IMPLEMENT_WITH_MAIN
#include "report/model/figurecurves.h"
#include "report/model/limits.h"
#include "report/model/registerdump.h"
#include "tests/support/doctestprint.h"
#include "ui/plot/model/analysismodel.h"
#include "ui/plot/model/figuretables.h"
#include "ui/plot/model/runs.h"

#include "tasks/analysisrequest.h"
#include "tasks/logseries.h"
#include "tasks/recordcodec.h"
#include "tasks/taskerror.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

using namespace qts;

namespace {

// The channel index of XINCL_OUT serves both to pick a value inside a reading and to ask the model
// for that channel's figures.
constexpr int kXIncl = OutputIndex(XINCL_OUT);
constexpr int kRate = 100; // readings per second

// Noise on every channel, TEMP_OUT ramping and XINCL_OUT following it at 0.002 per degree;
// every third reading repeats the one before and is flagged Old.
SpanRecords NoisySpan(int count) {
    // The fixed seed makes each call with the same count give the same readings, so two spans
    // built separately can be compared and the statistical checks do not vary from run to run.
    std::mt19937 random(3);
    std::normal_distribution<double> noise(0.0, 0.01);
    auto readings = std::make_shared<std::vector<OutputReading>>();
    OutputReading last;
    for (int i = 0; i < count; ++i) {
        // Starting from a copy of the previous reading is what makes an Old reading a true repeat:
        // only its time and flag change below. Index 0 is new, so the first reading never repeats
        // the default one.
        OutputReading r = last;
        r.seconds = static_cast<double>(i) / kRate;
        // Indices 2, 5, 8 and so on are Old, so 3000 readings hold 2000 new and 1000 Old ones; the
        // counts expected further down rest on this.
        r.newData = i % 3 != 2;
        if (r.newData) {
            // The ramp runs from 20 up to just under 30 degrees whatever the count, so a shorter
            // span has steeper steps, not a smaller temperature range.
            const double temp = 20.0 + 10.0 * i / count;
            for (double& v : r.values) {
                v = noise(random);
            }
            r.values[kTempChannel] += temp;
            // The slope is applied to the ramp itself, not to the noisy TEMP_OUT value, so
            // XINCL_OUT goes from 1.04 to about 1.06 plus noise of its own.
            r.values[kXIncl] += 1.0 + 0.002 * temp;
        }
        last = r;
        readings->push_back(r);
    }
    SpanRecords span;
    span.readings = std::move(readings);
    return span;
}

// Takes a model through the steps its figures need: span, settings, then figures worked out by
// AnalyzeSpan from that same span and settings. The model does not work them out by itself, so
// passing a different pair to AnalyzeSpan would leave it showing figures that do not belong to its
// settings.
AnalysisModel Analysed(const SpanRecords& span, const AnalysisViewSettings& settings = {}) {
    AnalysisModel model;
    model.SetSpan(span);
    model.SetSettings(settings);
    model.TakeFigures(AnalyzeSpan(span, settings));
    return model;
}

// Splits text at CRLF and drops the separators. An empty text gives no lines; a last line without
// its CRLF is not returned but fails the check at the end.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    // The search resumes two characters after each match, past both CR and LF. For "a\r\nb\r\n"
    // the matches are at 1 and 4, and the start ends at 6, the size of the text.
    for (std::size_t end; (end = text.find("\r\n", from)) != std::string::npos; from = end + 2) {
        lines.push_back(text.substr(from, end - from));
    }
    CHECK(from == text.size()); // every line ends in CRLF
    return lines;
}

} // namespace

TEST_CASE("a span takes the readings between its ends, both included") {
    struct Case {
        const char* name;
        Span span;
        // The expected range is half open: first is the index of the first reading taken and end
        // is one past the last. Equal numbers mean that nothing is taken, as 4, 4 for a span lying
        // between readings 3 and 4.
        std::size_t first, end;
    };
    // Readings at 0, 1, ..., 9 s.
    const Case cases[] = {
        {"no span: every reading", Span::Between(NAN, 3.0), 0, 10},
        {"ends on readings", Span::Between(2.0, 5.0), 2, 6},
        {"ends given the wrong way round", Span::Between(5.0, 2.0), 2, 6},
        {"ends between readings", Span::Between(2.5, 4.5), 3, 5},
        {"one reading", Span::Between(7.0, 7.0), 7, 8},
        {"no reading inside", Span::Between(3.2, 3.8), 4, 4},
        {"beyond the readings", Span::Between(20.0, 30.0), 10, 10},
    };
    for (const Case& c : cases) {
        // doctest runs the whole test case again for each subcase and tells subcases on one line
        // apart by their names, so the names in a table must differ.
        SUBCASE(c.name) {
            // The callback answers with the index of the first reading not before t, capped at the
            // count: 2.5 gives 3 and 20 gives 10. For 5.0 it gives 5, so the expected end of 6
            // shows that IndicesWithin itself takes in a reading lying exactly on the end. Turning
            // NaN into an index is undefined, so an unchosen span has to be settled without the
            // callback.
            const auto [first, end] = IndicesWithin(c.span, 10, [](double t) {
                return std::min<std::size_t>(std::size_t(std::ceil(t)), 10);
            });
            CHECK(first == c.first);
            CHECK(end == c.end);
        }
    }
    // A NaN at either end leaves the span unchosen; the table tries the first end, this line the
    // second.
    CHECK(!Span::Between(1.0, NAN).Chosen());
    CHECK(Span::Between(5.0, 2.0) == Span{2.0, 5.0});
}

TEST_CASE("a span with too few records gives no figures and no failure") {
    AnalysisViewSettings everything;
    everything.request.allSamples = true;
    SUBCASE("empty") {
        const AnalysisModel model = Analysed(SpanRecords{}, everything);
        // Without records the model still holds one entry for each channel asked for, but
        // FiguresOf gives null for a channel with nothing in it, so callers must test the pointer.
        CHECK(model.Figures().size() == std::size_t(kChannelCount));
        CHECK(model.FiguresOf(kXIncl) == nullptr);
        CHECK(model.OldLeftOut() == 0);
        // The single line is the header, which is written even when there are no rows.
        CHECK(Lines(FiguresCsv(model, FigureTab::Statistics, 0)).size() == 1);
        CHECK(Lines(FiguresCsv(model, FigureTab::Tempco, kXIncl)).size() == 1);
    }
    SUBCASE("one record") {
        // One reading is enough for a channel to be present with a count of 1, but not for a
        // spread, a spacing or a slope. The curves must then come back empty instead of failing.
        const AnalysisModel model = Analysed(NoisySpan(1), everything);
        const ChannelFigures* f = model.FiguresOf(kXIncl);
        REQUIRE(f != nullptr);
        CHECK(f->report.statistics.count == 1);
        CHECK(AllanCurve(f->report).empty());
        CHECK(DensityCurve(f->report.noise).empty());
        CHECK(NormalFit(f->report.histogram, f->report.statistics).empty());
        CHECK(TempcoLine(f->report, TempcoPoints(model.FiguresTempcoScatter(kXIncl))).empty());
    }
}

TEST_CASE("the settings choose channels, samples and the records' spacing") {
    const SpanRecords span = NoisySpan(3000);
    SUBCASE("only the channels asked for are worked out; the tempco still takes TEMP_OUT") {
        AnalysisViewSettings settings;
        settings.channels.fill(false);
        settings.channels[kXIncl] = true;
        const AnalysisModel model = Analysed(span, settings);
        // Figures() holds just the channels asked for, so its positions match channel indices only
        // when every channel is chosen. Here XINCL_OUT is the sole entry, and FiguresOf is the way
        // to find it by channel.
        REQUIRE(model.Figures().size() == 1);
        CHECK(model.FiguresOf(kTempChannel) == nullptr);
        const auto& tempco = model.FiguresOf(kXIncl)->report.tempco;
        REQUIRE(tempco.has_value());
        CHECK(tempco->slope == doctest::Approx(0.002).epsilon(0.25));
        // The table and its CSV have the one channel.
        CHECK(Lines(FiguresCsv(model, FigureTab::Statistics, 0)).size() == 2);
    }
    SUBCASE("new samples only, or all") {
        AnalysisModel model = Analysed(span);
        // OldLeftOut follows the span and the settings now in force; of 3000 readings every third
        // is Old, which leaves 1000 out and 2000 used.
        CHECK(model.OldLeftOut() == 1000);
        CHECK(model.FiguresOf(kXIncl)->report.used == 2000);
        CHECK(model.FiguresTempcoScatter(kXIncl).x.size() == 2000);
        AnalysisViewSettings all;
        all.request.allSamples = true;
        // Changing the settings does not touch the figures already taken. Until TakeFigures is
        // called again the two counts differ, 0 for the settings and 1000 for the figures on show,
        // so a text about the figures has to use FiguresOldLeftOut.
        model.SetSettings(all);
        CHECK(model.OldLeftOut() == 0);
        CHECK(model.FiguresOldLeftOut() == 1000); // the figures shown are still of new only
        model.TakeFigures(AnalyzeSpan(span, all));
        CHECK(model.FiguresOf(kXIncl)->report.used == 3000);
    }
    SUBCASE("records without times are spaced by the interval") {
        SpanRecords numbered = span;
        numbered.overTime = false;
        AnalysisViewSettings settings;
        settings.interval = 0.25;
        // Without times the interval is taken as it stands, hence the exact comparison. With times
        // the same setting has no effect and the spacing comes from the readings.
        CHECK(Analysed(numbered, settings).FiguresOf(kXIncl)->report.tau0 == 0.25);
        // The new readings lie at 0.00, 0.01, 0.03, 0.04 s and so on, a mean spacing of 0.015 s,
        // yet the expected tau0 is the 0.01 s step between neighbouring readings.
        CHECK(Analysed(span, settings).FiguresOf(kXIncl)->report.tau0 ==
              doctest::Approx(1.0 / kRate));
    }
    SUBCASE("a channel the records do not hold has no figures") {
        // The readings are held through a shared pointer, so they are copied into a vector of
        // their own before a channel is blanked; the original span stays as it was.
        auto readings = std::make_shared<std::vector<OutputReading>>(span.Readings());
        for (OutputReading& r : *readings) {
            // NaN in every reading is how a channel that the records do not hold is marked.
            r.values[OutputIndex(ROT_OUT)] = NAN;
        }
        SpanRecords datalog;
        datalog.readings = readings;
        const AnalysisModel model = Analysed(datalog);
        // All channels were asked for, so the position in Figures() equals the channel index here.
        // The entry stays in the list with present false, and the CSV leaves it out: a header and
        // 7 rows make 8 lines.
        CHECK(!model.Figures()[OutputIndex(ROT_OUT)].present);
        CHECK(model.FiguresOf(OutputIndex(ROT_OUT)) == nullptr);
        CHECK(Lines(FiguresCsv(model, FigureTab::Statistics, 0)).size() == 8);
    }
}

TEST_CASE("the view works out the figures the tool's analyze gives for the same records") {
    // The span written as the tool's JSON-lines log and analysed as `analyze` does it; the
    // view's figures, written as `analyze --json` writes them, must be the same text.
    struct Case {
        const char* name;
        bool overTime;
        bool allSamples;
    };
    const Case cases[] = {
        {"readings over time, new samples only", true, false},
        {"readings over time, all samples", true, true},
        {"records without times, spaced by the interval", false, true},
    };
    const SpanRecords timed = NoisySpan(3000);
    for (const Case& c : cases) {
        SUBCASE(c.name) {
            SpanRecords span = timed;
            span.overTime = c.overTime;
            AnalysisViewSettings settings;
            settings.request.allSamples = c.allSamples;
            settings.interval = 0.25;
            const AnalysisModel model = Analysed(span, settings);

            std::string log;
            std::int64_t index = 0;
            for (const OutputReading& r : span.Readings()) {
                // The index is raised before use, so the records are numbered from 1.
                tasks::JsonRecord record =
                    tasks::RecordOf(++index, r.seconds, r, std::nullopt, true);
                // Taking the time out of the record forces the tool's side to rely on the interval
                // it is given, just as overTime = false does on the view's side.
                if (!c.overTime) {
                    record.t.reset();
                }
                log += tasks::EncodeRecord(record);
            }
            tasks::AnalysisRequest asked;
            asked.allSamples = c.allSamples;
            // The interval goes to the tool only for untimed records, while the view's settings
            // carry 0.25 in all three cases; in the timed cases the view must therefore ignore it
            // for the texts to match.
            if (!c.overTime) {
                asked.intervalS = settings.interval;
            }
            const tasks::AnalysisResult tool =
                tasks::AnalyzeSeries(tasks::ParseJsonLog(std::string_view(log)), "span", asked);

            // Starting from the tool's own result makes everything outside the channels equal
            // beforehand, so a difference in the JSON can come only from the labels, units and
            // reports filled in from the model.
            tasks::AnalysisResult view = tool;
            view.channels.clear();
            for (const ChannelFigures& f : model.Figures()) {
                REQUIRE(f.present);
                view.channels.push_back({std::string(ChannelLabel(f.channel)),
                                         std::string(ChannelUnit(f.channel)), f.report});
            }
            REQUIRE(tool.channels.size() == std::size_t(kChannelCount));
            CHECK(tasks::AnalysisJson(view) == tasks::AnalysisJson(tool));
            // The histogram counts are compared directly, so that their equality does not depend
            // on what the JSON text includes.
            for (std::size_t k = 0; k < tool.channels.size(); ++k) {
                CHECK(view.channels[k].report.histogram.counts ==
                      tool.channels[k].report.histogram.counts);
            }
            // The figures are worth comparing: a curve, a density and a tempco are there.
            const analysis::ChannelReport& x = model.FiguresOf(kXIncl)->report;
            CHECK(!x.allan.empty());
            CHECK(x.noise.density > 0.0);
            CHECK(x.tempco.has_value());
        }
    }
}

TEST_CASE("a limit passes up to and including its value") {
    const AnalysisModel model = Analysed(NoisySpan(3000));
    const analysis::ChannelReport& x = model.FiguresOf(kXIncl)->report;
    // The limits below are built from the model's own values, which makes "at the limit" an exact
    // equality of doubles and not a near one.
    const double density = FigureValue(x, LimitFigure::NoiseDensity);
    const double tempco = FigureValue(x, LimitFigure::TempcoMagnitude);
    // The case just over the limit needs a value above zero: from 0.0, nextafter towards 0.0 would
    // give back 0.0 and the limit would no longer lie below the value. NaN is stopped here too.
    REQUIRE(density > 0.0);
    REQUIRE(tempco > 0.0);
    struct Case {
        const char* name;
        Limit limit;
        bool pass;
    };
    // nextafter gives the largest double below the density, so the value exceeds that limit by the
    // smallest possible step. The limit of 1e9 for TEMP_OUT is far above any plausible figure, so
    // its failure can come only from the figure being absent.
    const Case cases[] = {
        {"at the limit", {kXIncl, LimitFigure::NoiseDensity, density}, true},
        {"just over it", {kXIncl, LimitFigure::NoiseDensity, std::nextafter(density, 0.0)}, false},
        {"the tempco's magnitude", {kXIncl, LimitFigure::TempcoMagnitude, tempco}, true},
        {"no tempco of TEMP_OUT itself", {kTempChannel, LimitFigure::TempcoMagnitude, 1e9}, false},
    };
    for (const Case& c : cases) {
        SUBCASE(c.name) {
            const std::vector<LimitVerdict> verdicts = Verdicts({c.limit}, model);
            REQUIRE(verdicts.size() == 1);
            CHECK(verdicts[0].pass == c.pass);
        }
    }
    SUBCASE("a channel not worked out has no value and no verdict") {
        AnalysisViewSettings one;
        one.channels.fill(false);
        one.channels[kTempChannel] = true;
        const auto verdicts =
            Verdicts({{kXIncl, LimitFigure::WhiteNoise1s, 1e9}}, Analysed(NoisySpan(300), one));
        CHECK(!verdicts[0].pass);
        CHECK(!verdicts[0].decided);
        CHECK(std::isnan(verdicts[0].value));
    }
    SUBCASE("an absent or flagged figure gets no verdict, however it compares") {
        // No floor, a tempco of noise, a density of decimated readings.
        ChannelFigures figures = *model.FiguresOf(kXIncl);
        // Each of the three changes spoils one ground for a verdict, and together they must leave
        // four limits undecided, the white noise at 1 s among them. All other values stay as
        // worked out, and each limit is 1e9, so a plain comparison would have passed them.
        figures.report.biasInstability = analysis::BiasInstability{};
        figures.report.tempcoVerdict.significant = false;
        figures.report.decimation = 20.0;
        AnalysisModel flagged = model;
        // The figures are replaced in a copy of the model, so the unflagged model is still there
        // for the last check.
        flagged.TakeFigures({figures});
        const auto verdicts = Verdicts({{kXIncl, LimitFigure::BiasInstability, 1e9},
                                        {kXIncl, LimitFigure::TempcoMagnitude, 1e9},
                                        {kXIncl, LimitFigure::NoiseDensity, 1e9},
                                        {kXIncl, LimitFigure::WhiteNoise1s, 1e9}},
                                       flagged);
        for (const LimitVerdict& v : verdicts) {
            CAPTURE(static_cast<int>(v.limit.figure));
            CHECK(!v.decided);
            CHECK(!v.pass);
        }
        // The same figures unflagged are judged.
        CHECK(Verdicts({{kXIncl, LimitFigure::NoiseDensity, 1e9}}, model)[0].decided);
    }
}

TEST_CASE("a limit is typed in the system's numbers or with a point") {
    NumberLocale comma;
    comma.decimalSeparator = ',';
    // A comma is read as the decimal separator when the system uses one, but the point stays
    // valid, as the next line shows with spaces around the number. Empty text and words give no
    // limit at all, not a limit of zero.
    CHECK(ParseLimit("1,5", comma) == std::optional<double>(1.5));
    CHECK(ParseLimit(" 2.5e-3 ", comma) == std::optional<double>(2.5e-3));
    CHECK(ParseLimit("", comma) == std::nullopt);
    CHECK(ParseLimit("low", NumberLocale{}) == std::nullopt);
}

TEST_CASE("the figures table and its CSV write the same figures") {
    const AnalysisModel model = Analysed(NoisySpan(3000));
    // The table's numbers are formatted with the default locale, which writes a decimal point;
    // with a decimal comma the cells could not equal those of the CSV.
    const std::vector<TextRow> rows =
        FigureRows(model.Figures(), [](double v) { return FormatGeneral(v, NumberLocale{}); });
    REQUIRE(rows.size() == 8);
    const std::vector<std::string> csv = Lines(FiguresCsv(model, FigureTab::Statistics, 0));
    REQUIRE(csv.size() == 9);
    CHECK(csv[0].rfind("Channel,Unit,Count,Mean", 0) == 0);
    const TextRow& x = rows[kXIncl];
    CHECK(x[0] == "XINCL_OUT");
    CHECK(x.size() == FigureColumns().size());
    std::string joined = x[0];
    for (std::size_t i = 1; i < x.size(); ++i) {
        // Joining the cells with bare commas reproduces the CSV row because none of these cells
        // holds a comma or needs quotes.
        joined += ',' + x[i];
    }
    CHECK(csv[1 + kXIncl] == joined);
    // The report's two tables split the columns and keep Channel and Unit in both.
    CHECK(StatisticsPart(x).size() == kStatisticsColumns);
    CHECK(NoisePart(x)[0] == "XINCL_OUT");
    // Channel and Unit are counted in both parts, so 2 is taken off before the sum is compared
    // with the full row; a column lost or doubled by the split would show here.
    CHECK(StatisticsPart(x).size() + NoisePart(x).size() - 2 == x.size());
    // TEMP_OUT has no tempco against itself: its cells are empty.
    CHECK(rows[kTempChannel].back().empty());
}

TEST_CASE("the tempco scatter is thinned and drawn in order of temperature") {
    ScatterPoints many;
    for (int i = 0; i < 12000; ++i) {
        // 7919 and 12000 have no common factor, so each temperature from 0 to 11999 comes up
        // exactly once, out of order. The largest product is about 95 million and fits in an int.
        many.x.push_back(static_cast<double>((i * 7919) % 12000)); // shuffled
        many.y.push_back(static_cast<double>(i));
    }
    const Curve points = TempcoPoints(many);
    // Keeping every second of 12000 points would leave 6000, over the upper bound; keeping every
    // third leaves 4000, which the lower bound still allows. The lower bound guards against
    // thinning more than is needed.
    CHECK(points.x.size() <= 5000);
    CHECK(points.x.size() >= 4000);
    CHECK(std::is_sorted(points.x.begin(), points.x.end()));
}

TEST_CASE("the register dump shows each register with its fields, or that it gave no answer") {
    RegisterSnapshot supply{SUPPLY_OUT, {}};
    supply.reading.ok = true;
    // The raw word and the count differ on purpose: the dump has to print the whole word, 0xC123,
    // while the value comes from the scaled reading set by hand to 3.3.
    supply.reading.raw = 0xC123;
    supply.reading.count = 0x123;
    supply.reading.scaled = 3.3;
    supply.reading.newData = true;
    RegisterSnapshot status{STATUS, {}};
    status.reading.ok = true;
    status.reading.raw = 0x0003;
    status.reading.count = 3;
    // Its reading is left at the defaults, without ok set, which stands for a register that did
    // not answer.
    const RegisterSnapshot silent{SMPL_PRD, {}};
    const std::vector<RegisterDumpLine> lines = RegisterDump({supply, status, silent}, {});

    const std::size_t statusFields = DecodeFields(RegisterMap()[STATUS], 3).size();
    const std::size_t supplyFields = DecodeFields(RegisterMap()[SUPPLY_OUT], 0xC123).size();
    // Each register has a line of its own, followed by one for each decoded field, and the silent
    // one has no field lines: hence 3 plus the two field counts. Later checks index by these
    // counts, so a wrong size ends the test here.
    REQUIRE(lines.size() == 3 + supplyFields + statusFields);
    CHECK(lines[0] == RegisterDumpLine{"0x02", "SUPPLY_OUT", "3.300", "V", "new ok", "0xC123"});
    // STATUS comes after the SUPPLY_OUT line and its fields, at index 1 + supplyFields, and its
    // own first field is one further on.
    const RegisterDumpLine& statusLine = lines[1 + supplyFields];
    CHECK(statusLine[1] == "STATUS");
    CHECK(statusLine[2] == "3"); // a word of flags is a count, not a scaled value
    CHECK(lines[2 + supplyFields][1].rfind("  ", 0) == 0); // its fields follow, indented
    CHECK(lines.back()[1] == "SMPL_PRD");
    CHECK(lines.back()[2] == "no answer");
}

TEST_CASE("the register dump names each register and unit as the tool's dump does") {
    // The answer's value as the part's reading scales its count.
    const auto answer = [](std::int16_t row, std::int32_t count, std::int32_t raw) {
        const RegisterDef& def = RegisterMap()[static_cast<std::size_t>(row)];
        RegisterSnapshot r{row, {}};
        r.reading.ok = true;
        r.reading.raw = raw;
        r.reading.count = count;
        // Scale and offset come from the register map, so a wrong entry there changes the expected
        // text. For example, 400 counts of XINCL_OUT must show as 10.000 and 4 counts of
        // XACCL_NULL as 0.100, both 0.025 a count.
        r.reading.scaled =
            static_cast<double>(static_cast<float>(count)) * static_cast<double>(def.scale) +
            static_cast<double>(def.offset);
        return r;
    };
    struct Case {
        const char* name;
        RegisterSnapshot snapshot;
        const char* shownName;
        const char* value;
        const char* unit;
    };
    // The degree sign is written as its two UTF-8 bytes. In the Celsius unit the C stands in a
    // literal of its own, because directly after \xb0 it would be read as another hex digit.
    const Case cases[] = {
        {"an acceleration in g", answer(XACCL_OUT, 0x1000, 0x1000), "XACCL_OUT", "1.000", "g"},
        {"an inclination in degrees", answer(XINCL_OUT, 400, 400), "XINCL_OUT", "10.000",
         "\xc2\xb0"},
        {"a temperature in degrees Celsius", answer(TEMP_OUT, 1278, 1278), "TEMP_OUT", "25.000",
         "\xc2\xb0"
         "C"},
        // 0.0234985... V: rounded once to thousandths, not first to the count's resolution.
        {"a supply between two thousandths", answer(SUPPLY_OUT, 77, 77), "SUPPLY_OUT", "0.023",
         "V"},
        {"a register by the name it is known by", answer(XACCL_NULL, 4, 4), "XACCL_NULL", "0.100",
         ""},
    };
    for (const Case& c : cases) {
        SUBCASE(c.name) {
            const std::vector<RegisterDumpLine> lines = RegisterDump({c.snapshot}, {});
            REQUIRE(!lines.empty());
            CHECK(lines[0][1] == c.shownName);
            // The supply case hangs on the order of rounding: 0.0234985 goes to 0.023 in one step,
            // but taken to 0.0235 first it could end as 0.024.
            CHECK(lines[0][2] == c.value);
            CHECK(lines[0][3] == c.unit);
        }
    }
}

TEST_CASE("every channel on a chart has the chart's unit") {
    for (int c = 0; c < kChannelCount; ++c) {
        CAPTURE(ChannelLabel(c));
        // Channels that share a chart share its value axis, so a channel assigned to a chart with
        // another unit would be drawn against the wrong scale.
        const PlotChart& chart = kPlotCharts[static_cast<std::size_t>(kPlotChannels[c].chart)];
        CHECK(ChartUnit(chart) == ChannelUnit(c));
    }
}

TEST_CASE("the capture rate against the part's says what the noise figures are of") {
    // Records `stepS` apart, every `newEvery`-th flagged New, taken at the part's period.
    const auto spanOf = [](int count, double stepS, int newEvery, std::optional<double> period,
                           bool overTime = true) {
        auto readings = std::make_shared<std::vector<OutputReading>>();
        for (int i = 0; i < count; ++i) {
            OutputReading r;
            // Times start at 10 s, not 0, so a rate taken from the last time alone instead of from
            // the differences would come out wrong. Without times the field just holds the
            // record's number, counted from 1.
            r.seconds = overTime ? 10.0 + i * stepS : i + 1.0;
            r.newData = i % newEvery == 0;
            readings->push_back(r);
        }
        SpanRecords span;
        span.readings = std::move(readings);
        span.overTime = overTime;
        span.samplePeriodS = period;
        return span;
    };
    struct Case {
        const char* name;
        SpanRecords span;
        bool allSamples;
        std::string rates;
        std::string note; // empty: none
    };
    const NumberLocale locale;
    AnalysisViewSettings tenthOfASecond;
    tenthOfASecond.interval = 0.1;
    // The decimation is the spacing of the records used divided by the part's period: 0.06 / 0.005
    // = 12, 0.007 / 0.005 = 1.4 and 0.008 / 0.005 = 1.6, with the note starting somewhere between
    // the last two. Polling at 1 ms with every fifth record new gives 200 new records/s but 1000
    // records/s in all, and neither draws a note.
    const Case cases[] = {
        {"every sample of the part", spanOf(1001, 0.005, 1, 0.005), false,
         "Capture 200 new records/s \xc2\xb7 part 200 Hz (sample period 5.000 ms)", ""},
        {"one sample in twelve", spanOf(101, 0.06, 1, 0.005), false,
         "Capture 16.7 new records/s \xc2\xb7 part 200 Hz (sample period 5.000 ms)",
         "Noise figures are of the readings, not of the part: decimated by about k = 12; "
         "qts48517-cli log --every-sample measures the part."},
        {"1.4 periods a record is not yet decimated", spanOf(101, 0.007, 1, 0.005), false,
         "Capture 143 new records/s \xc2\xb7 part 200 Hz (sample period 5.000 ms)", ""},
        {"1.6 periods a record is", spanOf(101, 0.008, 1, 0.005), false,
         "Capture 125 new records/s \xc2\xb7 part 200 Hz (sample period 5.000 ms)",
         "Noise figures are of the readings, not of the part: decimated by about k = 1.6; "
         "qts48517-cli log --every-sample measures the part."},
        {"polling faster than the part: the new records keep up", spanOf(1001, 0.001, 5, 0.005),
         false, "Capture 200 new records/s \xc2\xb7 part 200 Hz (sample period 5.000 ms)", ""},
        {"all records of that polling", spanOf(1001, 0.001, 5, 0.005), true,
         "Capture 1000 records/s \xc2\xb7 part 200 Hz (sample period 5.000 ms)", ""},
        {"the part's period unknown", spanOf(101, 0.06, 1, std::nullopt), false,
         "Capture 16.7 new records/s \xc2\xb7 part's sample period unknown",
         "Part's sample period unknown: the noise figures may be of readings that skip samples; "
         "qts48517-cli log --every-sample measures the part."},
        {"one record: no rate", spanOf(1, 0.06, 1, 0.005), false,
         "Capture rate unknown \xc2\xb7 part 200 Hz (sample period 5.000 ms)", ""},
    };
    for (const Case& c : cases) {
        SUBCASE(c.name) {
            AnalysisViewSettings settings;
            settings.request.allSamples = c.allSamples;
            const ReadingRates rates = SpanRates(c.span, settings);
            // RatesText does not know which samples were used; the caller passes the noun and must
            // choose it by the same setting that SpanRates was given.
            CHECK(RatesText(rates, locale, c.allSamples ? "records" : "new records") == c.rates);
            CHECK(NoiseFiguresNote(rates, locale) == c.note);
        }
    }
    SUBCASE("records without times are spaced by the interval") {
        // The record numbers 1 to 11 must not be taken for seconds: that would give 1 / 0.005 =
        // 200. The interval of 0.1 s gives the 20 expected.
        const ReadingRates rates = SpanRates(spanOf(11, 0.0, 1, 0.005, false), tenthOfASecond);
        REQUIRE(rates.Decimation());
        CHECK(*rates.Decimation() == doctest::Approx(20.0));
    }
    SUBCASE("a span hands on the part's period it was taken at") {
        CHECK(SpanRates(spanOf(3, 0.1, 1, 0.02), {}).PartHz() == doctest::Approx(50.0));
    }
}

TEST_CASE("a run beside the span gets the tasks' Allan curves, labelled by its file name") {
    // The tool's JSON lines of a noisy span: every output, times, the part's rate.
    const SpanRecords span = NoisySpan(3000);
    std::string text;
    for (std::size_t i = 0; i < span.Count(); ++i) {
        const OutputReading& r = span.Readings()[i];
        text += tasks::EncodeRecord(tasks::RecordOf(static_cast<std::int64_t>(i + 1), r.seconds, r,
                                                    tasks::PartRate{10.0, 4}));
    }
    const tasks::LogSeries series = tasks::ParseJsonLog(text);
    tasks::AnalysisRequest request;
    // Neither the single channel nor the 99 s interval may reach the result: the expected curves
    // below come from a request left at its defaults, and one curve for each channel is required.
    request.channels = {"XINCL_OUT"}; // the view's own channels are not the run's
    request.intervalS = 99.0;
    const ComparedRun run = CompareRun(series, "run2.jsonl", request);
    CHECK(run.name == "run2.jsonl");
    CHECK(run.records == 3000);
    REQUIRE(run.curves.size() == std::size_t(kChannelCount));
    tasks::AnalysisRequest every;
    const tasks::AnalysisResult result = tasks::AnalyzeSeries(series, "run2.jsonl", every);
    for (std::size_t i = 0; i < run.curves.size(); ++i) {
        CHECK(run.curves[i].channel == static_cast<int>(i));
        const Curve want = AllanCurve(result.channels[i].report);
        // Both sides work on the same parsed series, so the curves are compared exactly, without a
        // tolerance.
        CHECK(run.curves[i].curve.x == want.x);
        CHECK(run.curves[i].curve.y == want.y);
    }
    CHECK(RunCurveLabel(run, kXIncl) == "run2.jsonl XINCL_OUT");
}

TEST_CASE("a run that cannot be compared says why") {
    // The series has three values and their flags but no times, which sets it apart from the log
    // without any records: that one is a data error, this one a usage error.
    tasks::LogSeries untimed;
    untimed.channels = {{"XINCL_OUT", "\xc2\xb0", {1.0, 2.0, 3.0}}};
    untimed.newData = {1, 1, 1};
    untimed.records = 3;
    SUBCASE("no such file: the file and the cause") {
        // The kind and the text of the error are both examined, so it is caught by hand. FAIL
        // throws an exception of doctest's own, which this catch does not take, so a missing error
        // still fails the test.
        try {
            CompareRunFile("/nonexistent-folder/run.csv", "run.csv", {});
            FAIL("no error");
        } catch (const tasks::TaskError& e) {
            CHECK(e.kind() == tasks::ErrorKind::File);
            // The message must hold the full path that was opened, not just the short name used
            // for the label.
            CHECK(std::string(e.what()).find("/nonexistent-folder/run.csv") != std::string::npos);
        }
    }
    SUBCASE("no records") {
        // Parsing stands inside the checked expression, so the error may come from reading the
        // empty text or from comparing it.
        CHECK_THROWS_AS(CompareRun(tasks::ParseJsonLog(std::string_view("")), "empty.jsonl", {}),
                        tasks::DataError);
    }
    SUBCASE("no times") {
        CHECK_THROWS_AS(CompareRun(untimed, "old.csv", {}), tasks::UsageError);
    }
}

TEST_CASE("the Allan curve carries each point's interval around it") {
    const AnalysisModel model = Analysed(NoisySpan(3000));
    const Curve curve = AllanCurve(model.FiguresOf(kXIncl)->report);
    REQUIRE(!curve.empty());
    // The bounds are vectors parallel to x and y; equal sizes are required before the loop reads
    // them by index.
    REQUIRE(curve.lo.size() == curve.x.size());
    REQUIRE(curve.hi.size() == curve.x.size());
    for (std::size_t i = 0; i < curve.x.size(); ++i) {
        CAPTURE(i);
        CHECK(curve.lo[i] <= curve.y[i]);
        CHECK(curve.y[i] <= curve.hi[i]);
    }
    // Fewer terms, a wider interval: the longest tau's is the widest relative to its value.
    CHECK(curve.hi.back() / curve.y.back() > curve.hi.front() / curve.y.front());
}
