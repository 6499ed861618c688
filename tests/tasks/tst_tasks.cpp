// The tasks the tool, the Python module and the windows share, without a part: one JSON record
// encoded and decoded, a log's pace and bookkeeping on a clock the test moves, a log's lines,
// setups compared, and the analysis request's refusals.
#define DOCTEST_CONFIG_IMPLEMENT_WITH_MAIN
#include "core/datalogreader.h"
#include "protocol/channels.h"
#include "tasks/analysisrequest.h"
#include "tasks/jsontext.h"
#include "tasks/logseries.h"
#include "tasks/pacedlog.h"
#include "tasks/partsetup.h"
#include "tasks/recordcodec.h"
#include "tasks/taskerror.h"
#include "tests/support/doubles.h"
#include "tests/support/tempfolder.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

using namespace qts;
using namespace qts::tasks;
using qts::test::FakeClock;
using qts::test::TempFolder;

namespace {

// A pass with float's tail on its values, as the register scales give them.
OutputReading Pass(double seconds, bool allNew = true) {
    // The values stand in channel order: supply, two accelerations, ADC, temperature, two
    // inclinations, rotation. Index 5 is XINCL_OUT at 12.500000186264515, the number the codec
    // tests follow through rounding.
    OutputReading r;
    r.values = {3.299868240254,    0.21655217935040127, -0.055908059832290746, 0.0,
                24.99997466802597, 12.500000186264515,  -3.200000047683716,    30.000000447034836};
    // A channel without a new-data flag of its own stays false even in a pass that is all new, so
    // no reading claims a flag its channel does not have.
    for (std::size_t i = 0; i < kOutputCount; ++i) {
        r.newDataFlags[i] = allNew && OutputChannels()[i].newDataFlag;
    }
    r.newData = allNew;
    r.status = 0x40;
    r.seconds = seconds;
    r.ok = true;
    return r;
}

// The pass with only outputs [from, to) flagged new.
OutputReading Flagged(double seconds, std::size_t from, std::size_t to, double value) {
    // Starts from a pass with nothing new. Outputs outside the range keep Pass's values, so a test
    // can tell from a value which pass it came from.
    OutputReading r = Pass(seconds, false);
    for (std::size_t i = from; i < to; ++i) {
        r.newDataFlags[i] = OutputChannels()[i].newDataFlag;
        r.values[i] = value;
        // The pass counts as new only if at least one output in the range really has a flag. An
        // empty range, or one of unflagged channels, leaves it old.
        r.newData = r.newData || r.newDataFlags[i];
    }
    return r;
}

} // namespace

TEST_CASE("record codec: a pass goes out and comes back as the same record") {
    // RecordOf does the rounding, not EncodeRecord: 12.500000186264515 is already 12.5 in sent.
    // That is why the decoded values can be compared with sent.values for exact equality further
    // down.
    const JsonRecord sent = RecordOf(7, 0.005019, Pass(1.0));
    const std::string line = EncodeRecord(sent);
    // The encoder ends the line itself, so records can be joined into a log without adding a
    // separator.
    CHECK(line.back() == '\n');
    // At each count's resolution, without float's tail.
    CHECK(line.find("\"XINCL_OUT\":12.5,") != std::string::npos);
    // 24.99997466802597 rounds to 25 and still keeps its ".0". The comma in the searched text
    // proves the number ends there, with no further digits behind it.
    CHECK(line.find("\"TEMP_OUT\":25.0,") != std::string::npos);
    CHECK(line.find("\"SUPPLY_OUT\":3.29987,") != std::string::npos);
    const auto back = DecodeRecord(line);
    REQUIRE(back.has_value());
    CHECK(back->index == 7);
    CHECK(back->t == doctest::Approx(0.005019));
    CHECK(back->time == sent.time);
    CHECK(back->values == sent.values);
    CHECK(back->newData);
    CHECK_FALSE(back->alarm);
    CHECK(back->status == 0x40);

    // doctest runs the test case again from the top for each subcase, so every one of them starts
    // with a fresh sent, line and back.
    SUBCASE("full precision keeps the tail a subscriber needs for the bench's datalog") {
        const JsonRecord full = RecordOf(1, 0.0, Pass(1.0), std::nullopt, true);
        CHECK(full.values[5] == 12.500000186264515);
        // Exact equality holds through text because numbers are written with enough digits to read
        // back as the same double.
        CHECK(DecodeRecord(EncodeRecord(full))->values[5] == 12.500000186264515);
    }
    SUBCASE("the part's rate travels with the record") {
        // A record made without a rate decodes to no rate at all, not to a rate of zero.
        CHECK_FALSE(back->rate.has_value());
        const auto rated =
            DecodeRecord(EncodeRecord(RecordOf(1, 0.0, Pass(1.0), PartRate{5.005, 8})));
        REQUIRE(rated->rate.has_value());
        CHECK(rated->rate->samplePeriodMs == 5.005);
        CHECK(rated->rate->avgCount == 8);
    }
    SUBCASE("a topic comes first, and a payload's own topic is not taken") {
        JsonRecord withTopic = sent;
        withTopic.topic = "lab/bench7";
        // rfind with position 0 can match only at the start, so this checks the prefix: the topic
        // stands ahead of the index.
        CHECK(EncodeRecord(withTopic).rfind("{\"topic\":\"lab/bench7\",\"index\":7,", 0) == 0);
        // The payload still decodes. Its topic member is left out of the record rather than making
        // the line malformed.
        CHECK(DecodeRecord(EncodeRecord(withTopic))->topic.empty());
    }
}

TEST_CASE("record codec: a line that is no whole record is refused") {
    const std::string good = EncodeRecord(RecordOf(1, 0.0, Pass(1.0)));
    // Cuts one member out, from its opening quote through the comma after it, so the rest stays
    // valid JSON and only the missing key can be the reason for refusal. The key must be in the
    // line and must not be the last member, or the closing brace would go with it.
    const auto without = [&](const std::string& key) {
        std::string line = good;
        const std::size_t at = line.find("\"" + key + "\":");
        const std::size_t end = line.find(',', at);
        line.erase(at, end - at + 1);
        return line;
    };
    const struct {
        const char* what;
        std::string line;
    } cases[] = {
        {"an output missing", without("YINCL_OUT")},
        {"the flag missing", without("new_data")},
        {"torn", good.substr(0, good.size() / 2)},
        {"nested", R"({"index":1,"SUPPLY_OUT":{"v":1}})"},
        {"an output as text", std::string(good).replace(good.find("12.5"), 4, "\"12.5\"")},
        {"no object", "[1,2,3]"},
    };
    for (const auto& c : cases) {
        CAPTURE(c.what);
        CHECK_FALSE(DecodeRecord(c.line).has_value());
    }
    // What is missing is named.
    std::string why;
    // The reason is written through the optional pointer. The loop above leaves it out, so callers
    // that need only yes or no can do the same.
    CHECK_FALSE(DecodeRecord(without("YINCL_OUT"), &why).has_value());
    CHECK(why == "no YINCL_OUT");
    CHECK_FALSE(DecodeRecord(without("new_data"), &why).has_value());
    CHECK(why == "no new_data");
    CHECK_FALSE(DecodeRecord("[1,2,3]", &why).has_value());
    CHECK(why == "not one JSON object of numbers, flags and texts");
    const LogSeries series = ParseJsonLog(good + without("XACCL_OUT") + "\n" + good);
    CHECK(series.records == 2);
    CHECK(series.firstMalformedLine == 2);
    CHECK(series.firstMalformedWhy == "no XACCL_OUT");
    // What is not a member of the record is passed over.
    std::string extra = good;
    // Position 1 is just behind the opening brace, so the unknown member comes before every known
    // one.
    extra.insert(1, "\"bench\":\"x\",");
    CHECK(DecodeRecord(extra).has_value());
}

TEST_CASE("paced log: count, duration and interval on the log's clock") {
    FakeClock clock;
    SUBCASE("a count ends it, records numbered from 1 and timed from the first to the us") {
        PaceOptions options;
        options.count = 3;
        PacedLog log(options, clock);
        for (int i = 0; i < 3; ++i) {
            CHECK_FALSE(log.Finished());
            // The clock stands still here and only the pass's own seconds move on, so t has to
            // come from the pass. For i = 1 that is 1234.5678 us, rounded to 1235 us or 0.001235
            // s.
            const auto record = log.Take(Pass(clock.now + 0.0012345678 * i), clock.now);
            REQUIRE(record.has_value());
            CHECK(record->index == i + 1);
            CHECK(record->t == doctest::Approx(std::round(0.0012345678 * i * 1e6) / 1e6));
        }
        CHECK(log.Finished());
    }
    SUBCASE("an interval counts from record start to record start") {
        PaceOptions options;
        options.intervalS = 0.1;
        PacedLog log(options, clock);
        // Before the first record there is nothing to space from, so the first pass may start at
        // once.
        CHECK(log.WaitBeforePass() == 0.0);
        log.Take(Pass(clock.now), clock.now);
        clock.Advance(0.03); // the pass took 30 ms
        // The time the pass took is part of the interval: 0.1 s less the 0.03 s already gone
        // leaves 0.07 s. Waiting the full interval after each pass would stretch the spacing to
        // 0.13 s.
        CHECK(log.WaitBeforePass() == doctest::Approx(0.07));
        clock.Advance(0.07);
        CHECK(log.WaitBeforePass() == 0.0);
    }
    SUBCASE("a duration ends it, and no wait runs past its end") {
        PaceOptions options;
        options.durationS = 0.15;
        options.intervalS = 0.1;
        PacedLog log(options, clock);
        log.Take(Pass(clock.now), clock.now);
        clock.Advance(0.1);
        log.Take(Pass(clock.now), clock.now);
        // The second record was at 0.1 s, so the next would be due at 0.2 s. The log ends at 0.15
        // s, which cuts the wait from 0.1 s to 0.05 s.
        CHECK(log.WaitBeforePass() == doctest::Approx(0.05));
        CHECK_FALSE(log.Finished());
        clock.Advance(0.051);
        // The end is seen from the clock alone, at 0.151 s, without another Take.
        CHECK(log.Finished());
    }
    SUBCASE("negative or non-finite numbers are refused") {
        // The constructor itself throws, so a bad interval is met before any pass is read.
        for (const double bad : {-1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
            PaceOptions options;
            options.intervalS = bad;
            CHECK_THROWS_AS(PacedLog(options, clock), UsageError);
        }
    }
}

TEST_CASE("paced log: new samples only, each once and whole, paced by the part's period") {
    FakeClock clock;
    PaceOptions options;
    options.newOnly = true;
    options.samplePeriodS = 0.005;
    PacedLog log(options, clock);
    // A sample that arrives during a pass: its later outputs are new in that pass, its earlier
    // ones in the next.
    CHECK_FALSE(log.Take(Flagged(clock.now, 4, 8, 1.0), clock.now).has_value());
    // The first pass brought outputs 4 to 7 and was held back because 0 to 3 were still old. This
    // one, 1 ms later, brings those and completes the sample.
    const double second = clock.now + 0.001;
    const auto record = log.Take(Flagged(second, 0, 4, 1.0), second);
    REQUIRE(record.has_value());
    CHECK(record->pass.newData);
    CHECK(record->pass.values[0] == 1.0);
    // The second pass itself carries -3.2 for output 6. The 1.0 was kept from the first pass, so
    // the record is put together from both and not copied from the last one.
    CHECK(record->pass.values[6] == 1.0);
    // The pass that was held back counts as skipped, although its values ended up in the record.
    CHECK(log.SkippedPasses() == 1);
    // The next sample is due a period after this one was there: the log waits until just before.
    clock.now = second + 0.001;
    // The period runs from the completing pass at second, and 1 ms of it has gone. doctest scales
    // epsilon by one plus the larger value, so 1e-6 holds this to about a microsecond, finer than
    // its default.
    CHECK(log.WaitBeforePass() ==
          doctest::Approx(0.005 - PacedLog::kSampleLeadS - 0.001).epsilon(1e-6));
    // A pass of old answers only makes no record.
    CHECK_FALSE(log.Take(Pass(clock.now, false), clock.now).has_value());
}

TEST_CASE("paced log: every sample once, and the samples it missed counted") {
    FakeClock clock;
    PaceOptions options;
    options.newOnly = true;
    options.samplePeriodS = 0.005;
    options.countMissed = true;
    PacedLog log(options, clock);
    // Records a period apart (give or take a pass), then a stall of four periods: three samples
    // came and went unread.
    const double steps[] = {0.0, 0.0052, 0.0098, 0.0151, 0.0351, 0.0401};
    // The gaps are 5.2, 4.6, 5.3, 20 and 5 ms. Those near 5 ms are one period with some jitter and
    // miss nothing. The 20 ms gap is four periods, of which the last ends in a record, so three
    // samples were missed.
    for (const double at : steps) {
        REQUIRE(log.Take(Pass(clock.now + at), clock.now + at).has_value());
    }
    CHECK(log.MissedSamples() == 3);
    // The arguments are the missed samples and the records taken, and the text shows their sum as
    // the total: 3 + 6 = 9. The next line gives 12 + 119988 = 120,000, with a thousands separator,
    // and a total of one takes the singular.
    CHECK(MissedSamplesText(3, 6) == "3 of 9 samples missed");
    CHECK(MissedSamplesText(12, 119988) == "12 of 120,000 samples missed");
    CHECK(MissedSamplesText(0, 1) == "0 of 1 sample missed");
}

TEST_CASE("log lines: the timed datalog's header waits for the first record") {
    DatalogHeaderInfo header;
    header.date = "01/03/27";
    header.loopDelay = "100";
    header.samplePeriod = "5.005";
    header.avgCount = "8";
    FakeClock clock;
    // Default options pace and filter nothing, so each Take gives a record and can be dereferenced
    // directly. The two passes lie 0.5 s apart, which is the time expected in the second row.
    PacedLog log(PaceOptions{}, clock);
    const PacedRecord first = *log.Take(Pass(1.0), 1.0);
    const PacedRecord second = *log.Take(Pass(1.5), 1.5);

    const LogFormatter timed(LogLayout::TimedDatalog, header, NumberLocale{}, ',');
    CHECK(timed.Opening().empty());
    // The first record's text holds the header and the Start line ahead of its row, so a caller
    // just writes whatever Lines returns, in record order.
    const std::string opening = timed.Lines(first);
    CHECK(opening.find("Start") != std::string::npos);
    CHECK(timed.Lines(second).find("Start") == std::string::npos);
    CHECK(timed.Lines(second).find(",0.500000,") != std::string::npos);
    // Closing takes the number of records written. With two, the header went out with the first
    // and nothing is owed.
    CHECK(timed.Closing(2).empty());
    // No record came: the header still comes, without a Start line.
    CHECK(timed.Closing(0) == DatalogHeader(header, ','));

    const LogFormatter classic(LogLayout::Datalog, header, NumberLocale{}, ',');
    // The classic layout has no need to wait, so its header comes from Opening and the first
    // record's text starts directly with its index.
    CHECK(classic.Opening() == DatalogHeader(header, ','));
    CHECK(classic.Lines(first).rfind("1,", 0) == 0);

    const LogFormatter json(LogLayout::JsonLines, header, NumberLocale{}, ',');
    CHECK(json.Opening().empty());
    // Each JSON line stands alone: the second record decodes without the first having been
    // written.
    CHECK(DecodeRecord(json.Lines(second))->index == 2);
}

TEST_CASE("setups compared: the first's order, then what only the second has") {
    Setup a{{{SMPL_PRD, 20}, {AVG_CNT, 8}, {AUX_DAC, 0}}};
    Setup b{{{AVG_CNT, 4}, {SMPL_PRD, 20}, {XINCL_NULL, -3}}};
    const auto differences = CompareSetups(a, b);
    // SMPL_PRD is 20 in both setups and is left out although its position differs: rows are
    // matched by register, not by place.
    REQUIRE(differences.size() == 3);
    CHECK(differences[0].row == AVG_CNT);
    CHECK(differences[0].first == 8);
    CHECK(differences[0].second == 4);
    CHECK(differences[1].row == AUX_DAC);
    // AUX_DAC is 0 in the first setup and absent from the second. It still counts as a difference,
    // because a missing row is not read as zero.
    CHECK_FALSE(differences[1].second.has_value());
    CHECK(differences[2].row == XINCL_NULL);
    CHECK_FALSE(differences[2].first.has_value());
    CHECK(CompareSetups(a, a).empty());
}

TEST_CASE("analysis request: channels in the order asked, and each fault of its own kind") {
    LogSeries series;
    for (const OutputChannel& c : OutputChannels()) {
        series.channels.push_back({std::string(c.name), std::string(c.unit), {}});
    }
    for (int i = 0; i < 64; ++i) {
        for (auto& channel : series.channels) {
            channel.values.push_back(std::sin(i * 0.3));
        }
        series.times.push_back(i * 0.01);
        series.newData.push_back(1);
    }
    series.records = 64;
    AnalysisRequest request;
    // Names match in any letter case, and a channel asked for twice is analysed once, at its first
    // place. Three names therefore give two results, YINCL_OUT first.
    request.channels = {"yincl_out", "SUPPLY_OUT", "YINCL_OUT"};
    const AnalysisResult result = AnalyzeSeries(series, "records", request);
    REQUIRE(result.channels.size() == 2);
    CHECK(result.channels[0].name == "YINCL_OUT");
    CHECK(result.channels[1].name == "SUPPLY_OUT");
    CHECK(result.channels[0].unit == "\u00b0");
    // With no interval in the request, the spacing comes from the record times, 10 ms apart.
    CHECK(result.tau0 == doctest::Approx(0.01));

    // Returns the kind of the error the analysis throws. FAIL ends the test case when nothing is
    // thrown, so the return after it only gives the lambda a value on that path.
    const auto kindOf = [&](const LogSeries& s, const AnalysisRequest& r) {
        try {
            AnalyzeSeries(s, "records", r);
        } catch (const TaskError& e) {
            return e.kind();
        }
        FAIL("no error");
        return ErrorKind::Device;
    };
    AnalysisRequest unknown;
    unknown.channels = {"XINCL"};
    CHECK(kindOf(series, unknown) == ErrorKind::Usage);
    // A name near no channel is answered with the channels there are.
    try {
        AnalyzeSeries(series, "records", unknown);
    } catch (const UsageError& e) {
        CHECK(std::string(e.what()) ==
              "unknown channel \"XINCL\"; the channels are SUPPLY_OUT, XACCL_OUT, YACCL_OUT, "
              "AUX_ADC, TEMP_OUT, XINCL_OUT, YINCL_OUT, ROT_OUT");
    }
    // One letter short of XINCL_OUT, which is near enough for a suggestion, whereas XINCL above
    // lacks four characters and gets the whole list.
    AnalysisRequest typo;
    typo.channels = {"XINCL_OU"};
    try {
        AnalyzeSeries(series, "records", typo);
    } catch (const UsageError& e) {
        CHECK(std::string(e.what()) == "unknown channel \"XINCL_OU\"; did you mean XINCL_OUT?");
    }
    AnalysisRequest badTaus;
    // The empty entry between the commas makes the whole list a usage error instead of being
    // passed over.
    badTaus.taus = "1,,2";
    CHECK(kindOf(series, badTaus) == ErrorKind::Usage);
    LogSeries empty = series;
    for (auto& channel : empty.channels) {
        channel.values.clear();
    }
    empty.times.clear();
    empty.newData.clear();
    empty.records = 0;
    // The request is in order and the log holds nothing to analyse, so the kind is Data, not
    // Usage.
    CHECK(kindOf(empty, AnalysisRequest{}) == ErrorKind::Data);
    LogSeries untimed = series;
    untimed.times.clear();
    // Records without times are a usage error because the caller can cure it: the same series is
    // accepted below once the request gives an interval, which then becomes tau0.
    CHECK(kindOf(untimed, AnalysisRequest{}) == ErrorKind::Usage);
    AnalysisRequest interval;
    interval.intervalS = 0.02;
    CHECK(AnalyzeSeries(untimed, "records", interval).tau0 == doctest::Approx(0.02));
    // Two runs' records one after the other: the times start again, so they space nothing.
    LogSeries joined = series;
    // Record 33, at index 32, moves from 0.32 s to 0 s, right behind record 32 at 0.31 s. These
    // are the two times the warning has to quote.
    for (std::size_t i = 32; i < joined.times.size(); ++i) {
        joined.times[i] -= 0.32;
    }
    const AnalysisResult restarted = AnalyzeSeries(joined, "records", {});
    // Times that run backwards are not refused like missing ones. The analysis goes on with tau0
    // at 0, leaves out the Allan results that need a spacing, and gives the reason both as a
    // warning and with the channel.
    CHECK(restarted.tau0 == 0.0);
    REQUIRE_FALSE(restarted.warnings.empty());
    CHECK(restarted.warnings.front().find("record 33: time 0 s, earlier than the record before "
                                          "at 0.31 s") != std::string::npos);
    CHECK(restarted.channels.front().report.allan.empty());
    CHECK(restarted.channels.front().withoutTimes.find("record 33") != std::string::npos);
}

TEST_CASE("log series: the part's rate comes back from the log that recorded it") {
    TempFolder folder;
    DatalogHeaderInfo header;
    header.date = "01/03/27";
    header.loopDelay = "0";
    header.samplePeriod = "5.005";
    header.avgCount = "4";
    FakeClock clock;
    PacedLog log(PaceOptions{}, clock);
    const PacedRecord first = *log.Take(Pass(1.0), 1.0);
    const PacedRecord second = *log.Take(Pass(1.005), 1.005);

    SUBCASE("a timed datalog's header") {
        const LogFormatter lines(LogLayout::TimedDatalog, header, NumberLocale{}, ',');
        const std::string path = folder.filePath("timed.csv");
        REQUIRE(qts::test::WriteWholeFile(path, lines.Lines(first) + lines.Lines(second)));
        const LogSeries series = ReadLogSeries(path);
        CHECK(series.records == 2);
        REQUIRE(series.samplePeriodS.has_value());
        // The header gives the period in milliseconds as text and the series holds it in seconds,
        // so "5.005" becomes 0.005005.
        CHECK(*series.samplePeriodS == doctest::Approx(0.005005));
        CHECK(series.avgCount == 4);
    }
    SUBCASE("JSON records") {
        // JSON lines have no header, so the header info stays empty and the rate is handed to the
        // formatter, which puts it into the records.
        const LogFormatter lines(LogLayout::JsonLines, {}, NumberLocale{}, ',', PartRate{5.005, 4});
        const LogSeries series = ParseJsonLog(lines.Lines(first) + lines.Lines(second));
        REQUIRE(series.samplePeriodS.has_value());
        CHECK(*series.samplePeriodS == doctest::Approx(0.005005));
        CHECK(series.avgCount == 4);
    }
    SUBCASE("a log that does not say") {
        const LogFormatter lines(LogLayout::JsonLines, {}, NumberLocale{}, ',');
        // Without a recorded rate the period stays empty, so a caller can tell an unknown rate
        // from a known one.
        CHECK_FALSE(ParseJsonLog(lines.Lines(first)).samplePeriodS.has_value());
    }
}

TEST_CASE("log series: a read keeps only the channels asked for, exactly, in either layout") {
    TempFolder folder;
    FakeClock clock;
    PacedLog log(PaceOptions{}, clock);
    std::string datalog;
    std::string json;
    const LogFormatter datalogLines(LogLayout::TimedDatalog, DatalogHeaderInfo{}, NumberLocale{},
                                    ',');
    const LogFormatter jsonLines(LogLayout::JsonLines, {}, NumberLocale{}, ',');
    for (int i = 0; i < 50; ++i) {
        const double t = 1.0 + 0.01 * i;
        // The same record goes to both layouts, so the checks below can be run unchanged on either
        // file.
        const PacedRecord record = *log.Take(Pass(t), t);
        datalog += datalogLines.Lines(record);
        json += jsonLines.Lines(record);
    }
    for (const auto& [name, text] :
         {std::pair<std::string, std::string>{"timed.csv", datalog}, {"run.jsonl", json}}) {
        CAPTURE(name);
        const std::string path = folder.filePath(name);
        REQUIRE(qts::test::WriteWholeFile(path, text));
        const LogSeries all = ReadLogSeries(path);
        LogReadOptions one;
        one.channels = {"yincl_out"};
        const LogSeries some = ReadLogSeries(path, one);
        REQUIRE(some.records == 50);
        CHECK(some.records == all.records);
        CHECK(some.times == all.times);
        CHECK(some.newData == all.newData);
        // loggedChannels tells what the log holds, not what was kept, so a narrowed read still
        // shows which other channels could be asked for.
        CHECK(some.loggedChannels == all.loggedChannels);
        // YINCL_OUT, and TEMP_OUT for its tempco coded, each value as it was.
        REQUIRE(some.channels.size() == 1);
        CHECK(some.channels[0].name == "YINCL_OUT");
        // REQUIRE ends the test case when the name is missing, so the iterator is not dereferenced
        // at the end of the list.
        const auto named = [&](const std::string& name) {
            const auto it = std::find_if(all.channels.begin(), all.channels.end(),
                                         [&](const LogChannel& c) { return c.name == name; });
            REQUIRE(it != all.channels.end());
            return it->values;
        };
        CHECK(some.channels[0].values == named("YINCL_OUT"));
        const std::vector<double> temperature = named("TEMP_OUT");
        REQUIRE(some.tempcoCodes.size() == temperature.size());
        for (std::size_t i = 0; i < temperature.size(); ++i) {
            // A code is an index into the dictionary of distinct temperatures, one code per
            // record, and looking it up must give back the very same double.
            CHECK(some.tempcoDictionary[some.tempcoCodes[i]] == temperature[i]);
        }
        // A full read has TEMP_OUT among its channels, so a coded copy would hold the same values
        // twice.
        CHECK(all.tempcoCodes.empty());
        // Asked to stop, it reads nothing more and says so.
        LogReadOptions stop;
        stop.stopRequested = [] { return true; };
        const LogSeries stopped = ReadLogSeries(path, stop);
        // A stop is not thrown: the series comes back with the flag set, and its error text tells
        // how far the read got.
        CHECK(stopped.stopped);
        CHECK(stopped.records == 0);
        CHECK(stopped.error == "stopped after 0 records");
    }
}

TEST_CASE("log series: a temperature of more values than its codes hold is kept plain") {
    std::string text;
    const std::size_t records = 70000;
    // Each record is 0.0001 warmer than the last, from 20.0000 to 26.9999. std::to_string writes
    // six decimals, so the step survives and all 70,000 temperatures are distinct.
    for (std::size_t i = 0; i < records; ++i) {
        text += "{\"index\":" + std::to_string(i + 1) + ",\"t\":" + std::to_string(0.01 * i) +
                ",\"SUPPLY_OUT\":3.3,\"XACCL_OUT\":0,\"YACCL_OUT\":0,\"AUX_ADC\":0,\"TEMP_OUT\":" +
                std::to_string(20.0 + 1e-4 * static_cast<double>(i)) +
                ",\"XINCL_OUT\":0.1,\"YINCL_OUT\":0.2,\"ROT_OUT\":0,\"new_data\":true}\n";
    }
    LogReadOptions one;
    one.channels = {"YINCL_OUT"};
    const LogSeries some = ParseLogText(text, one);
    const LogSeries all = ParseLogText(text);
    REQUIRE(some.records == records);
    CHECK(some.tempcoCodes.empty());
    // Only YINCL_OUT was asked for, yet two channels come back: once the codes run out, the
    // temperature follows the requested channel as plain values.
    REQUIRE(some.channels.size() == 2);
    CHECK(some.channels[1].name == "TEMP_OUT");
    // Index 4 is TEMP_OUT in channel order. Comparing the whole column also covers the records
    // read before the codes ran out, which must not be lost in the change to plain values.
    CHECK(some.channels[1].values == all.channels[4].values);
}

TEST_CASE("log series: a long datalog read on several threads gives every line as one thread") {
    // Records before and after a Start line that brings the Time column, with blank, torn, CR
    // ended and too long lines among them; more than one piece of the reader.
    std::string text =
        "QTS 48517 Datalog File\nDate,01/03/27\n"
        "Index,Supply,X Accel,Y Accel,ADC In,Temp,X Incl,Y Incl,New  ,Error,Status\n";
    const std::size_t lines = 400000;
    for (std::size_t i = 0; i < lines; ++i) {
        const std::string index = std::to_string(i + 1);
        const std::string values = ",3.3,0.001,-0.002,1.2,25." + std::to_string(i % 100) + ",0." +
                                   std::to_string(i % 977) + ",-0.1";
        const std::string flags = i % 5 == 0 ? ",Old,OK,0" : ",New,OK,0";
        // From the middle on, each row has a time after its index, so the same columns shift by
        // one. A piece of text that begins after this line must still be read with the layout the
        // line brought.
        if (i == lines / 2) {
            text += "Start,2027-01-03T10:00:00Z\n";
        }
        if (i % 1001 == 7) {
            text += "\n";
        } else if (i % 3001 == 11) {
            // This row has an index and one word where the values belong, so it is malformed,
            // unlike the blank line above, which has no content.
            text += index + ",torn\n";
        } else if (i == 123457) {
            text += std::string(5000, '7') + "\n";
        } else if (i >= lines / 2) {
            text += index + "," + std::to_string(0.01 * static_cast<double>(i)) + values + flags +
                    (i % 2 == 0 ? "\r\n" : "\n");
        } else {
            text += index + values + flags + "\n";
        }
    }
    REQUIRE(text.size() > (std::size_t{1} << 24)); // more than one piece
    // This read is the reference. The same text is then read from a file and from memory, and both
    // must agree with it record by record.
    const DatalogContents one = ParseDatalog(std::string_view(text));
    TempFolder folder;
    const std::string path = folder.filePath("long.csv");
    REQUIRE(qts::test::WriteWholeFile(path, text));
    for (const LogSeries& series : {ReadLogSeries(path), ParseLogText(text)}) {
        REQUIRE(series.records == one.entries.size());
        // Guards against readers that agree only because they both dropped most of the text: of
        // 400,000 lines, more than 360,000 must have become records.
        CHECK(series.records > lines * 9 / 10);
        CHECK(series.malformedLines == one.malformedLines);
        // The number has to count from the start of the whole text, not from the start of the
        // piece in which the line was found.
        CHECK(series.firstMalformedLine == one.firstMalformedLine);
        CHECK(series.times.empty()); // the first half has none
        REQUIRE(series.channels.size() == 7);
        // Differences are counted and checked once at the end, since a check for each of some 2.8
        // million values would be slow. The comparison is exact, with no tolerance.
        std::size_t differ = 0;
        for (std::size_t i = 0; i < series.records; ++i) {
            const DatalogEntry entry = one.entries[i];
            for (std::size_t c = 0; c < 7; ++c) {
                differ += series.channels[c].values[i] != entry.values[c] ? 1 : 0;
            }
            differ += (series.newData[i] != 0) != entry.newData ? 1 : 0;
        }
        CHECK(differ == 0);
    }
}

TEST_CASE("JSON numbers are written as Python writes them, shortest first") {
    // The cases sit on both sides of the switch to exponents: 0.0001 and 1e15 are written out,
    // 1e-05 and 1e16 are not. Whole numbers keep ".0", negative zero keeps its sign, and 0.1 + 0.2
    // needs all 17 digits to read back the same.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {12.5, "12.5"},
        {2.0, "2.0"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1e-05, "1e-05"},
        {0.0001, "0.0001"},
        {1e16, "1e+16"},
        {1234567890123456.0, "1234567890123456.0"},
        {1e15, "1000000000000000.0"},
        {3.29987, "3.29987"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1.5e300, "1.5e+300"},
        {123.0, "123.0"},
        {5e-324, "5e-324"},
        {-0.00012345, "-0.00012345"},
    };
    for (const auto& c : cases) {
        CAPTURE(c.text);
        CHECK(JsonNumber(c.value) == c.text);
    }
    // JSON has no NaN, so it is written as null and the text stays valid.
    CHECK(JsonNumber(std::nan("")) == "null");
    // ordered_json keeps members in the order given, which the expected texts rely on. The integer
    // 1 must come out without the ".0" that a double gets.
    const nlohmann::ordered_json j = {
        {"a", 1}, {"b", {1.5, "x"}}, {"c", nlohmann::ordered_json::object()}};
    CHECK(JsonText(j) == R"({"a":1,"b":[1.5,"x"],"c":{}})");
    // With an indent, each member and element takes a line of its own, but an empty object stays
    // "{}" on one line.
    CHECK(JsonText(j, 2) ==
          "{\n  \"a\": 1,\n  \"b\": [\n    1.5,\n    \"x\"\n  ],\n  \"c\": {}\n}");
}
