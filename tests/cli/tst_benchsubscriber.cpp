// The subscriber's handling of each message without a broker: hostile payloads are skipped and
// counted, never fatal; header texts stay on their line; files are added to, never emptied; a
// message never runs into the progress line.
#include "cli/benchsubscriber.h"
#include "platform/clock.h"
#include "tests/support/tempfolder.h"

#include <doctest/doctest.h>

#include <sstream>
#include <string>

using namespace qts;
using namespace qts::cli;
using qts::test::ReadWholeFile;
using qts::test::TempFolder;

namespace {

// `extra` is pasted in just before the closing brace, so it has to bring its own leading comma, as
// in `,"topic":"elsewhere"`.
std::string Reading(int index, const std::string& extra = "") {
    return R"({"index":)" + std::to_string(index) +
           R"(,"SUPPLY_OUT":3.3,"XACCL_OUT":0,"YACCL_OUT":0,"AUX_ADC":0.5,"TEMP_OUT":25,)"
           R"("XINCL_OUT":1,"YINCL_OUT":2,"ROT_OUT":0,"new_data":true,"alarm":false,"STATUS":0)" +
           extra + "}";
}

// `date` goes into the JSON text unescaped. A caller's raw string holding `\r\n` therefore arrives
// as JSON escapes and turns into a real line break once the payload is parsed.
std::string Status(const std::string& run, const std::string& date = "2027-01-03") {
    return R"({"state":"online","run":")" + run + R"(","setup":{"date":")" + date +
           R"(","loop_delay_ms":0,"sample_period_ms":5.005,"avg_count":8}})";
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

} // namespace

TEST_CASE("a hostile message is skipped and counted, the next one is taken") {
    // A parser that recurses once per bracket with no depth limit could run out of stack here and
    // take the process down instead of reporting an error.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    struct Case {
        const char* name;
        const char* topic;
        std::string payload;
        const char* why;
    };
    const Case cases[] = {
        {"a status nested 100,000 deep", "lab/a/status", deep, "too deeply nested"},
        {"a reading nested 100,000 deep", "lab/a/readings", R"({"index":)" + deep + "}",
         "not one JSON object"},
        {"a reading lacking its outputs", "lab/a/readings", R"({"index":1,"new_data":true})",
         "no SUPPLY_OUT"},
        {"a status of the wrong types", "lab/a/status", R"({"run":"r","setup":{"date":7}})", ""},
    };
    for (const Case& c : cases) {
        CAPTURE(std::string(c.name));
        SubscribeArguments args;
        std::ostringstream out;
        std::ostringstream err;
        MessageLine messages(err);
        MonotonicClock clock;
        BenchSubscriber subscriber(args, out, messages, clock);
        subscriber.Take(c.topic, "r", c.payload);
        // The subscriber's own key wins over one the payload sets.
        subscriber.Take("lab/a/readings", "r", Reading(1, R"(,"topic":"elsewhere")"));
        subscriber.Close();
        CHECK(Has(err.str(), c.why));
        CHECK(subscriber.Written() == 1);
        // `rfind` with position 0 is a prefix test. It pins the output topic as the incoming one
        // without its last level, placed ahead of the payload's own keys.
        CHECK(out.str().rfind(R"({"topic":"lab/a","index":1,)", 0) == 0);
        CHECK(!Has(out.str(), "elsewhere"));
    }
}

TEST_CASE("datalogs: header texts on one line, added to on a restart, messages after progress") {
    TempFolder folder;
    SubscribeArguments args;
    args.output = folder.filePath("lab.csv");
    // With `lab/` fixed, topic `lab/b7` adds just `b7` to the file name, so `lab.csv` becomes
    // `lab-b7.csv`.
    args.fixedLevels = "lab/";
    const std::string log = folder.filePath("lab-b7.csv");
    MonotonicClock clock;
    std::ostringstream out;
    {
        std::ostringstream err;
        MessageLine messages(err);
        BenchSubscriber subscriber(args, out, messages, clock);
        // Progress text leaves its line open. The check on `dropped\n` below shows that the next
        // message ends that line first.
        messages.Progress("qts48517-cli: 0 records, 0 duplicates dropped");
        // Once decoded, this date holds a line break followed by what looks like a data row
        // numbered 77. Written as it stands, it would forge a record inside the header.
        subscriber.Take("lab/b7/status", "", Status("r", R"(x\r\n77,1,2,3,4,5,6,7,New,OK,0)"));
        subscriber.Take("lab/b7/readings", "r", Reading(1));
        subscriber.Take("lab/b7/readings", "r", Reading(2));
        subscriber.Close();
        CHECK(Has(err.str(), "dropped\nqts48517-cli: lab/b7 goes to " + log));
    }
    const std::string first = ReadWholeFile(log);
    // CR, LF and each comma became one space, hence the two spaces after `x`. The real CR LF comes
    // after the whole text.
    CHECK(Has(first, "Date,x  77 1 2 3 4 5 6 7 New OK 0\r\nLoopDelay"));
    {
        // Started again: the run goes on in its file (its last record sent once more).
        std::ostringstream err;
        MessageLine messages(err);
        BenchSubscriber subscriber(args, out, messages, clock);
        subscriber.Take("lab/b7/status", "", Status("r", R"(x\r\n77,1,2,3,4,5,6,7,New,OK,0)"));
        // Record 2 is already in the file from the first block, so `Written()` counts record 3
        // alone.
        subscriber.Take("lab/b7/readings", "r", Reading(2));
        subscriber.Take("lab/b7/readings", "r", Reading(3));
        subscriber.Close();
        CHECK(Has(err.str(), "continues " + log));
        CHECK(subscriber.Written() == 1);
    }
    const std::string second = ReadWholeFile(log);
    // The earlier content must be an exact prefix of the new content: the restart may append but
    // not rewrite, not even the header.
    CHECK(second.rfind(first, 0) == 0);
    CHECK(second.size() > first.size());
    {
        // A new run of the bench starts at 1: a file of its own, the old one kept.
        std::ostringstream err;
        MessageLine messages(err);
        BenchSubscriber subscriber(args, out, messages, clock);
        // The run name changes from `r` to `s` while the topic stays the same. That is what sends
        // index 1 to `lab-b7-2.csv` instead of having it taken for a repeat.
        subscriber.Take("lab/b7/status", "", Status("s"));
        subscriber.Take("lab/b7/readings", "s", Reading(1));
        subscriber.Close();
        CHECK(Has(err.str(), "goes to " + folder.filePath("lab-b7-2.csv")));
    }
    CHECK(ReadWholeFile(log) == second);
}
