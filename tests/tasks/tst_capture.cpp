// Where a capture's readings came from, as its log records it: the timed datalog's capture lines
// and the JSON log's first record, written and read back, and the logs without them.
#define DOCTEST_CONFIG_IMPLEMENT_WITH_MAIN
#include "core/datalog.h"
#include "core/datalogreader.h"
#include "tasks/captureheader.h"
#include "tasks/logseries.h"
#include "tasks/recordcodec.h"

#include <doctest/doctest.h>

#include <string>

using namespace qts;
using namespace qts::tasks;

namespace {

CaptureInfo Sample(bool simulated) {
    CaptureInfo capture;
    capture.interfaceName = "USB-SPI card";
    capture.card = simulated ? "simulated" : "Ezusb-0";
    capture.simulated = simulated;
    capture.programVersion = "qts48517-cli 1.0";
    std::array<std::uint16_t, kRegisterCount> words{};
    for (std::size_t i = 0; i < words.size(); ++i) {
        words[i] = static_cast<std::uint16_t>(0x1111 * (i % 16) + i);
    }
    capture.setupWords = words;
    return capture;
}

void CheckSame(const CaptureInfo& got, const CaptureInfo& sent) {
    CHECK(got.interfaceName == sent.interfaceName);
    CHECK(got.card == sent.card);
    CHECK(got.simulated == sent.simulated);
    CHECK(got.programVersion == sent.programVersion);
    CHECK(got.setupWords == sent.setupWords);
}

const DatalogHeaderInfo kHeader{"3/7/2024", "20", "5.005", "3", false, {}};

std::string TimedRecord(char separator) {
    OutputReading reading;
    reading.values = {3.3, 0.5, -0.25, 0.8, 25.5, 0.15, -3.0, 12.0};
    return DatalogRecord(1, 0.0, reading, NumberLocale{}, separator) + "\r\n";
}

} // namespace

TEST_CASE("capture lines: a timed datalog's header gives back the capture it was written with") {
    for (const char separator : {',', '\t'}) {
        for (const bool simulated : {false, true}) {
            CAPTURE(separator);
            CAPTURE(simulated);
            const CaptureInfo sent = Sample(simulated);
            DatalogHeaderInfo header = kHeader;
            header.capture = CaptureHeaderLines(sent);
            const std::string text = DatalogHeader(header, separator, "2027-01-03T17:00:00.000Z") +
                                     TimedRecord(separator);
            const DatalogContents contents = ParseDatalog(text);
            CHECK(contents.malformedLines == 0);
            CHECK(contents.entries.size() == 1);
            const auto got = CaptureFromHeaderLines(contents.capture);
            REQUIRE(got);
            CheckSame(*got, sent);
        }
    }
}

TEST_CASE("capture lines: the classic layout has none, byte for byte as before") {
    DatalogHeaderInfo header = kHeader;
    header.capture = CaptureHeaderLines(Sample(true));
    CHECK(DatalogHeader(header, ',') == DatalogHeader(kHeader, ','));
    CHECK(DatalogHeader(header, ',') ==
          std::string("QTS 48517 Datalog File\r\nDate,3/7/2024\r\nLoopDelay,20 mS\r\n"
                      "Smpl Prd,5.005 mS\r\nAvg Cnt,3\r\n"
                      "Index,Supply,X Accel,Y Accel,ADC In,Temp,X Incl,Y Incl,New  ,Error,"
                      "Status\r\n,V,G,G,V,dgrC,dgr,dgr\r\n"));
}

TEST_CASE("capture lines: a value cannot split its line or add a field") {
    CaptureInfo capture = Sample(false);
    capture.card = "card,with\r\nbreaks";
    DatalogHeaderInfo header = kHeader;
    header.capture = CaptureHeaderLines(capture);
    const std::string text = DatalogHeader(header, ',', "2027-01-03T17:00:00.000Z");
    CHECK(text.find("\r\nCard,card with  breaks\r\n") != std::string::npos);
    const DatalogContents contents = ParseDatalog(text + TimedRecord(','));
    CHECK(contents.malformedLines == 0);
    CHECK(CaptureFromHeaderLines(contents.capture)->card == "card with  breaks");
}

TEST_CASE("capture: logs written before it was recorded give none, and read as they did") {
    SUBCASE("a timed datalog") {
        const std::string text =
            DatalogHeader(kHeader, ',', "2027-01-03T17:00:00.000Z") + TimedRecord(',');
        const DatalogContents contents = ParseDatalog(text);
        CHECK(contents.malformedLines == 0);
        CHECK(!CaptureFromHeaderLines(contents.capture));
    }
    SUBCASE("JSON lines") {
        const std::string line =
            R"({"index":1,"t":0.0,"SUPPLY_OUT":3.3,"XACCL_OUT":0.2,"YACCL_OUT":0.0,)"
            R"("AUX_ADC":0.0,"TEMP_OUT":25.0,"XINCL_OUT":12.5,"YINCL_OUT":-3.2,"ROT_OUT":30.0,)"
            R"("new_data":true,"alarm":false,"STATUS":0})"
            "\n";
        const LogSeries series = ParseJsonLog(line + line);
        CHECK(series.records == 2);
        CHECK(series.malformedLines == 0);
        CHECK(!series.capture);
    }
}

TEST_CASE("capture in JSON: the first record carries it, every record still decodes") {
    OutputReading pass;
    pass.values = {3.3, 0.5, -0.25, 0.8, 25.5, 0.15, -3.0, 12.0};
    pass.newData = true;
    for (const bool simulated : {false, true}) {
        CAPTURE(simulated);
        const CaptureInfo sent = Sample(simulated);
        JsonRecord first = RecordOf(1, 0.0, pass);
        first.capture = sent;
        const std::string text = EncodeRecord(first) + EncodeRecord(RecordOf(2, 0.005, pass));
        const auto decoded = DecodeRecord(EncodeRecord(first));
        REQUIRE(decoded);
        REQUIRE(decoded->capture);
        CheckSame(*decoded->capture, sent);
        const LogSeries series = ParseJsonLog(text);
        CHECK(series.records == 2);
        CHECK(series.malformedLines == 0);
        REQUIRE(series.capture);
        CheckSame(*series.capture, sent);
        // A bench's status carries the same object.
        const auto status = CaptureFromJson(nlohmann::json::parse(CaptureJson(sent).dump()));
        REQUIRE(status);
        CheckSame(*status, sent);
    }
}

TEST_CASE("setup words: exactly 32 four-digit hex words, else not recorded") {
    const std::string good = SetupWordsText(*Sample(false).setupWords);
    CHECK(ParseSetupWords(good) == Sample(false).setupWords);
    struct Case {
        const char* why;
        std::string text;
    };
    const Case cases[] = {
        {"one word short", good.substr(0, good.size() - 5)},
        {"one word more", good + " 0000"},
        {"a five-digit word", "00000" + good.substr(4)},
        {"no hex", "ZZZZ" + good.substr(4)},
        {"a sign", "-001" + good.substr(4)},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        CAPTURE(c.why);
        CHECK(!ParseSetupWords(c.text));
    }
    // A record with unreadable words keeps the rest of its capture.
    CaptureLines lines = CaptureHeaderLines(Sample(false));
    lines.back().second = "0000 0001";
    const auto capture = CaptureFromHeaderLines(lines);
    REQUIRE(capture);
    CHECK(capture->interfaceName == "USB-SPI card");
    CHECK(!capture->setupWords);
}
