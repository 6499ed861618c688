// The publish library without a broker: URLs, the login file, and the disk spool across
// restarts, torn tails, damage, planted links, other users' folders and a full disk.
#define DOCTEST_CONFIG_IMPLEMENT_WITH_MAIN
#include "publish/mqttcredentials.h"
#include "publish/mqtturl.h"
#include "publish/spool.h"
#include "publish/spoolrecord.h"
#include "tests/support/smalltmpfs.h"
#include "tests/support/tempfolder.h"

#include <doctest/doctest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace qts::publish;
using qts::test::ReadWholeFile;
using qts::test::TempFolder;
using qts::test::WriteWholeFile;
namespace fs = std::filesystem;

namespace {

// A fresh, empty folder per test under the system's temporary folder.
std::string FreshFolder(const std::string& name) {
    const fs::path path = fs::temp_directory_path() / ("qts-publish-" + name);
    fs::remove_all(path);
    return path.string();
}

std::vector<std::int64_t> Drain(Spool& spool) {
    std::vector<std::int64_t> indexes;
    while (auto r = spool.NextUnsent()) {
        indexes.push_back(r->index);
    }
    return indexes;
}

std::string Payload(int i) {
    return R"({"index":)" + std::to_string(i) + R"(,"SUPPLY_OUT":3.3})";
}

fs::path OnlySegment(const std::string& folder) {
    for (const auto& e : fs::directory_iterator(folder)) {
        if (e.path().extension() == ".seg") {
            return e.path();
        }
    }
    return {};
}

} // namespace

TEST_CASE("MQTT URLs: the parts, and what is refused with its reason") {
    struct Case {
        const char* text;
        bool wildcards;
        bool ok;
        bool tls;
        const char* host;
        int port;
        const char* topicOrError;
    };
    const Case cases[] = {
        {"mqtt://host:1884/lab/bench7", false, true, false, "host", 1884, "lab/bench7"},
        {"mqtt://host/lab/bench7/", false, true, false, "host", 1883, "lab/bench7"},
        {"mqtts://broker.lab/x", false, true, true, "broker.lab", 8883, "x"},
        {"mqtt://[::1]:1999/a", false, true, false, "::1", 1999, "a"},
        {"mqtt://h/lab/+", true, true, false, "h", 1883, "lab/+"},
        {"mqtt://h/lab/#", true, true, false, "h", 1883, "lab/#"},
        {"http://h/lab", false, false, false, "", 0, "no MQTT URL"},
        {"mqtt://h", false, false, false, "", 0, "names no topic"},
        {"mqtt://:1883/a", false, false, false, "", 0, "names no host"},
        {"mqtt://h:0/a", false, false, false, "", 0, "1 to 65535"},
        {"mqtt://h:99999/a", false, false, false, "", 0, "1 to 65535"},
        {"mqtt://h:12x/a", false, false, false, "", 0, "1 to 65535"},
        {"mqtt://user:pw@h/a", false, false, false, "", 0, "must not hold a user name"},
        {"mqtt://h/lab/+", false, false, false, "", 0, "only subscribe"},
        {"mqtt://h/lab/#/x", true, false, false, "", 0, "# only the last"},
        {"mqtt://h/lab/a+", true, false, false, "", 0, "whole level"},
        {"mqtt://h/lab//x", false, false, false, "", 0, "empty level"},
        {"mqtt://h/lab?password=secret", false, false, false, "", 0, "must not hold a query"},
        {"mqtt://[[\xba"
         "1]/a",
         false, false, false, "", 0, "no host name or address"},
        {"mqtt://h\x01st/a", false, false, false, "", 0, "no host name or address"},
    };
    for (const Case& c : cases) {
        CAPTURE(c.text);
        std::string error;
        const auto url = ParseMqttUrl(c.text, c.wildcards, error);
        REQUIRE(url.has_value() == c.ok);
        if (c.ok) {
            CHECK(url->tls == c.tls);
            CHECK(url->host == c.host);
            CHECK(url->port == c.port);
            CHECK(url->topic == c.topicOrError);
        } else {
            CHECK(error.find(c.topicOrError) != std::string::npos);
        }
    }
    // A refused URL is not repeated back: a typo leaves a login in it.
    for (const char* leaky :
         {"mqtp://user:s3cret@h/a", "mqtt://h:s3cret/a", "mqtt://[::1]s3cret/a"}) {
        CAPTURE(leaky);
        std::string error;
        CHECK_FALSE(ParseMqttUrl(leaky, false, error).has_value());
        CHECK(error.find("s3cret") == std::string::npos);
    }
}

TEST_CASE("the login comes from a file or the environment, never printed") {
    const std::string folder = FreshFolder("login");
    fs::create_directories(folder);
    const std::string path = folder + "/login";
    std::ofstream(path, std::ios::binary) << "bench\r\nsecret pass\r\n";
    const MqttCredentials c = LoadCredentialsFile(path);
    CHECK(c.username == "bench");
    CHECK(c.password == "secret pass");

    std::ofstream(path, std::ios::binary) << "\nsecret\n";
    try {
        LoadCredentialsFile(path);
        FAIL("a file without a user name was taken");
    } catch (const std::runtime_error& e) {
        CHECK(std::string(e.what()).find("no user name") != std::string::npos);
        CHECK(std::string(e.what()).find("secret") == std::string::npos);
    }
    CHECK_THROWS(LoadCredentialsFile(folder + "/missing"));

    std::map<std::string, const char*> env{{kUsernameVariable, "u"}, {kPasswordVariable, "p"}};
    const auto get = [&](const char* name) -> const char* {
        const auto it = env.find(name);
        return it == env.end() ? nullptr : it->second;
    };
    const auto fromEnv = CredentialsFromEnvironment(get);
    REQUIRE(fromEnv);
    CHECK(fromEnv->username == "u");
    CHECK(fromEnv->password == "p");
    env.erase(kUsernameVariable);
    CHECK_FALSE(CredentialsFromEnvironment(get));
}

TEST_CASE(
    "the broker's files are refused at once when no regular file of their size stands there") {
    const std::string folder = FreshFolder("brokerfiles");
    fs::create_directories(folder);
    const std::string fifo = folder + "/fifo";
    REQUIRE(::mkfifo(fifo.c_str(), 0600) == 0);
    const struct {
        const char* what;
        std::string path;
        const char* reason;
    } cases[] = {
        {"a FIFO with no writer", fifo, "FIFO"},
        {"an endless device", "/dev/zero", ""},
        {"a folder", folder, ""},
    };
    for (const auto& c : cases) {
        CAPTURE(c.what);
        try {
            LoadCredentialsFile(c.path);
            FAIL("taken");
        } catch (const std::runtime_error& e) {
            CHECK(std::string(e.what()).find(c.path) != std::string::npos);
            CHECK(std::string(e.what()).find(c.reason) != std::string::npos);
        }
        CHECK_THROWS_AS(CheckCaFile(c.path), std::runtime_error);
    }
    // A login others may read is taken, with a warning, as ssh does with a key.
    const std::string open = folder + "/open";
    std::ofstream(open, std::ios::binary) << "bench\nsecret\n";
    ::chmod(open.c_str(), 0644);
    std::string warning;
    CHECK(LoadCredentialsFile(open, &warning).username == "bench");
    CHECK(warning.find("can be read by others") != std::string::npos);
    CHECK(warning.find("secret") == std::string::npos);
    ::chmod(open.c_str(), 0600);
    warning.clear();
    LoadCredentialsFile(open, &warning);
    CHECK(warning.empty());
}

TEST_CASE("the spool keeps records in order until they are acknowledged, across restarts") {
    const std::string folder = FreshFolder("order");
    {
        Spool spool(folder, 1U << 20U, SpoolFullPolicy::Stop);
        for (int i = 1; i <= 5; ++i) {
            spool.Append(i, "run-a", Payload(i));
        }
        const auto first = spool.NextUnsent();
        REQUIRE(first);
        spool.Acknowledge(first->seq);
        spool.NextUnsent(); // sent, never acknowledged: the broker went away
        CHECK(spool.Waiting() == 4);
        CHECK_THROWS_AS(Spool(folder, 1U << 20U, SpoolFullPolicy::Stop), SpoolError);
    }
    Spool again(folder, 1U << 20U, SpoolFullPolicy::Stop);
    CHECK(again.Recovered() == 4);
    const auto r = again.NextUnsent();
    REQUIRE(r);
    CHECK(r->run == "run-a");
    CHECK(r->payload == Payload(2));
    CHECK(Drain(again) == std::vector<std::int64_t>{3, 4, 5});

    // A new connection hands out what was sent and not acknowledged, without the acknowledged.
    again.Acknowledge(r->seq + 1);
    again.Rewind();
    CHECK(Drain(again) == std::vector<std::int64_t>{2, 4, 5});
}

TEST_CASE("a record torn by a crash is cut off when the spool opens again") {
    struct Case {
        const char* name;
        int cut; // bytes cut from the end (<0: bytes of rubbish added)
        std::vector<std::int64_t> kept;
    };
    const Case cases[] = {
        {"half a record", 10, {1, 2}},
        {"only its line end missing", 1, {1, 2}},
        {"rubbish after the last record", -7, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        const std::string folder = FreshFolder("torn");
        {
            Spool spool(folder, 1U << 20U, SpoolFullPolicy::Stop);
            for (int i = 1; i <= 3; ++i) {
                spool.Append(i, "r", Payload(i));
            }
        }
        const fs::path segment = OnlySegment(folder);
        if (c.cut > 0) {
            fs::resize_file(segment, fs::file_size(segment) - static_cast<unsigned>(c.cut));
        } else {
            std::ofstream(segment, std::ios::app | std::ios::binary)
                << std::string(static_cast<std::size_t>(-c.cut), 'x');
        }
        Spool spool(folder, 1U << 20U, SpoolFullPolicy::Stop);
        CHECK(spool.TornBytes() > 0);
        CHECK(Drain(spool) == c.kept);
        // What comes next follows the last whole record.
        spool.Append(9, "r", Payload(9));
        CHECK(Drain(spool) == std::vector<std::int64_t>{9});
    }
}

TEST_CASE("a full spool stops or drops its oldest records, as told") {
    constexpr std::uint64_t kLimit = 64U << 10U;
    SUBCASE("stop") {
        Spool spool(FreshFolder("full-stop"), kLimit, SpoolFullPolicy::Stop);
        int appended = 0;
        try {
            for (; appended < 100000; ++appended) {
                spool.Append(appended + 1, "r", Payload(appended + 1));
            }
            FAIL("the spool took more than its limit");
        } catch (const SpoolError& e) {
            CHECK(std::string(e.what()).find("is full") != std::string::npos);
        }
        CHECK(spool.Bytes() <= kLimit);
        CHECK(spool.Waiting() == static_cast<std::uint64_t>(appended));
    }
    SUBCASE("drop the oldest") {
        Spool spool(FreshFolder("full-drop"), kLimit, SpoolFullPolicy::DropOldest);
        const int total = 5000;
        for (int i = 1; i <= total; ++i) {
            spool.Append(i, "r", Payload(i));
        }
        CHECK(spool.Bytes() <= kLimit);
        CHECK(spool.Dropped() > 0);
        CHECK(spool.Dropped() + spool.Waiting() == total);
        const auto kept = Drain(spool);
        REQUIRE(!kept.empty());
        CHECK(kept.front() == static_cast<std::int64_t>(spool.Dropped()) + 1);
        CHECK(kept.back() == total);
        for (std::size_t i = 1; i < kept.size(); ++i) {
            CHECK(kept[i] == kept[i - 1] + 1);
        }
    }
}

TEST_CASE("acknowledged records leave the disk") {
    const std::string folder = FreshFolder("ack");
    Spool spool(folder, 256U << 10U, SpoolFullPolicy::Stop);
    for (int i = 1; i <= 3000; ++i) {
        spool.Append(i, "r", Payload(i));
    }
    const std::uint64_t full = spool.Bytes();
    while (auto r = spool.NextUnsent()) {
        spool.Acknowledge(r->seq);
    }
    CHECK(spool.Waiting() == 0);
    CHECK(spool.Bytes() < full / 4);
    spool.Close();
    // Drained: the spool made this folder and takes it away again.
    CHECK(!fs::exists(folder));
}

namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string SpoolFailure(const std::string& folder) {
    try {
        Spool spool(folder, 1U << 20U, SpoolFullPolicy::Stop);
    } catch (const SpoolError& e) {
        return e.what();
    }
    return {};
}

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// A spool left by a run: `records` records, `perSegment` to a segment, none acknowledged.
void LeaveSpool(const std::string& folder, int records, std::uint64_t limit = 1U << 20U) {
    Spool spool(folder, limit, SpoolFullPolicy::Stop);
    for (int i = 1; i <= records; ++i) {
        spool.Append(i, "r", Payload(i));
    }
}

std::vector<fs::path> Segments(const std::string& folder) {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(folder)) {
        if (e.path().extension() == ".seg") {
            found.push_back(e.path());
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Flips one byte in the payload of the nth record (from 1) of a segment file.
void FlipInRecord(const fs::path& segment, int nth) {
    std::string bytes = ReadWholeFile(segment.string());
    std::size_t at = 0;
    for (int i = 1; i < nth; ++i) {
        at = bytes.find('\n', bytes.find('\n', at) + 1) + 1;
    }
    at = bytes.find("SUPPLY_OUT", at);
    bytes[at] = 'X';
    REQUIRE(WriteWholeFile(segment.string(), bytes));
}

} // namespace

TEST_CASE("the spool takes only a real folder of this user that no one else writes to") {
    TempFolder temp;
    const std::string own = temp.filePath("own");
    fs::create_directory(own);
    ::chmod(own.c_str(), 0755);
    const std::string elsewhere = temp.filePath("elsewhere");
    fs::create_directory(elsewhere);
    fs::create_directory_symlink(elsewhere, temp.filePath("link"));
    const std::string shared = temp.filePath("shared");
    fs::create_directory(shared);
    ::chmod(shared.c_str(), 01777);
    const std::string file = temp.filePath("file");
    REQUIRE(WriteWholeFile(file, "x"));
    struct Case {
        const char* name;
        std::string folder;
        const char* refusal; // empty: taken
    };
    const Case cases[] = {
        {"an own folder keeps its mode", own, ""},
        {"a link to a folder", temp.filePath("link"), "symbolic link"},
        {"a folder others may write to", shared, "can be written by other users"},
        {"the system's shared temporary folder", "/tmp",
         ::geteuid() == 0 ? "can be written by other users" : "belongs to another user"},
        {"a file", file, "not a folder"},
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        const mode_t before = ModeOf(c.folder);
        const std::string failure = SpoolFailure(c.folder);
        CHECK(Contains(failure, c.refusal));
        if (*c.refusal != '\0') {
            CHECK(Contains(failure, c.folder));
        }
        CHECK(ModeOf(c.folder) == before);
    }
    CHECK(fs::is_empty(elsewhere));
    CHECK(ModeOf(elsewhere) == ModeOf(own)); // the link's target is left alone too
    // A folder the spool makes is for this user only.
    const std::string made = temp.filePath("made/spool");
    Spool spool(made, 1U << 20U, SpoolFullPolicy::Stop);
    spool.Append(1, "r", Payload(1));
    CHECK(ModeOf(made) == 0700);

    SUBCASE("another user's folder") {
        if (::geteuid() != 0) {
            MESSAGE("only root can give a folder away");
            return;
        }
        const std::string theirs = temp.filePath("theirs");
        fs::create_directory(theirs);
        ::chmod(theirs.c_str(), 0755);
        REQUIRE(::chown(theirs.c_str(), 65534, 65534) == 0);
        CHECK(Contains(SpoolFailure(theirs), "belongs to another user"));
        CHECK(fs::is_empty(theirs));
    }
}

TEST_CASE("links and FIFOs in the spool folder are refused, never followed or waited on") {
    TempFolder temp;
    const std::string victim = temp.filePath("victim");
    const std::string victimBytes = "the victim's own bytes\n";
    struct Case {
        const char* name;
        const char* file; // what stands in the spool: a link to the victim, or a FIFO
        bool fifo;
        bool refused;
    };
    const Case cases[] = {
        {"a segment linked to another file", "00000000000000000000.seg", false, true},
        {"the lock linked to a missing file", "lock", false, true},
        {"the head a FIFO", "head", true, true},
        {"the new head linked to another file", "head.new", false, false},
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        const std::string folder = temp.filePath(std::string("spool-") + c.file);
        fs::create_directory(folder);
        ::chmod(folder.c_str(), 0700);
        REQUIRE(WriteWholeFile(victim, victimBytes));
        const std::string planted = folder + "/" + c.file;
        if (c.fifo) {
            REQUIRE(::mkfifo(planted.c_str(), 0600) == 0);
        } else if (std::string(c.file) == "lock") {
            fs::create_symlink(temp.filePath("newfile"), planted);
        } else {
            fs::create_symlink(victim, planted);
        }
        const std::string failure = [&] {
            try {
                Spool spool(folder, 1U << 20U, SpoolFullPolicy::Stop);
                spool.Append(1, "r", Payload(1));
                spool.Sync();
            } catch (const SpoolError& e) {
                return std::string(e.what());
            }
            return std::string();
        }();
        CHECK(Contains(failure, c.refused ? c.file : ""));
        CHECK(failure.empty() != c.refused);
        CHECK(ReadWholeFile(victim) == victimBytes);
        CHECK(!fs::exists(temp.filePath("newfile")));
    }
}

TEST_CASE("a damaged record is skipped and counted; the records after it are kept and sent") {
    TempFolder temp;
    SUBCASE("one segment, record 10 of 300") {
        const std::string folder = temp.filePath("one");
        LeaveSpool(folder, 300);
        REQUIRE(Segments(folder).size() == 1);
        FlipInRecord(Segments(folder)[0], 10);
        Spool spool(folder, 1U << 20U, SpoolFullPolicy::Stop);
        CHECK(spool.Damaged() == 1);
        CHECK(spool.Recovered() == 299);
        CHECK(spool.Waiting() == 299);
        REQUIRE(spool.DamageNotes().size() == 1);
        CHECK(spool.DamageNotes()[0] ==
              "1 damaged record skipped in segment 00000000000000000000.seg");
        std::vector<std::int64_t> expected;
        for (int i = 1; i <= 300; ++i) {
            if (i != 10) {
                expected.push_back(i);
            }
        }
        CHECK(Drain(spool) == expected);
    }
    SUBCASE("a middle segment of several; every record acknowledged empties the spool") {
        const std::string folder = temp.filePath("several");
        LeaveSpool(folder, 10000);
        const auto segments = Segments(folder);
        REQUIRE(segments.size() >= 4);
        FlipInRecord(segments[2], 3);
        {
            Spool spool(folder, 1U << 20U, SpoolFullPolicy::Stop);
            CHECK(spool.Damaged() == 1);
            int sent = 0;
            std::int64_t last = 0;
            while (auto r = spool.NextUnsent()) {
                CHECK(r->index > last);
                last = r->index;
                spool.Acknowledge(r->seq);
                ++sent;
            }
            CHECK(sent == 9999);
            CHECK(spool.Waiting() == 0);
        }
        // Drained: nothing of the spool stays.
        CHECK(fs::is_empty(folder));
    }
    SUBCASE("a segment lost between two others") {
        const std::string folder = temp.filePath("gap");
        LeaveSpool(folder, 10000);
        const auto segments = Segments(folder);
        REQUIRE(segments.size() >= 3);
        fs::remove(segments[1]);
        Spool spool(folder, 1U << 20U, SpoolFullPolicy::Stop);
        CHECK(spool.Damaged() > 0);
        CHECK(spool.Recovered() + spool.Damaged() == 10000);
        const auto kept = Drain(spool);
        CHECK(kept.size() == spool.Recovered());
        CHECK(std::is_sorted(kept.begin(), kept.end()));
        CHECK(Contains(spool.DamageNotes().at(0), "missing before segment"));
    }
}

TEST_CASE("numbers that do not fit are an error, and the spool is left as it is") {
    TempFolder temp;
    const struct {
        const char* name;
        const char* file;
        const char* text;
    } cases[] = {
        {"a head of 2^64-1", "head", "18446744073709551615\n"},
        {"a head beyond any number", "head", "99999999999999999999999\n"},
        {"a head that is no number", "head", "twelve\n"},
        {"a segment named beyond the numbers", "18446744073709551615.seg", ""},
    };
    for (const auto& c : cases) {
        CAPTURE(c.name);
        const std::string folder = temp.filePath(c.name);
        LeaveSpool(folder, 5);
        REQUIRE(WriteWholeFile(folder + "/" + c.file, c.text));
        const auto segment = Segments(folder).front();
        const std::string before = ReadWholeFile(segment.string());
        const std::string failure = SpoolFailure(folder);
        CHECK(Contains(failure, c.file));
        CHECK(Contains(failure, "left as it is"));
        CHECK(ReadWholeFile(segment.string()) == before);
    }
}

TEST_CASE("on a full disk, what waits is sent first and its room takes the new records") {
    qts::test::SmallTmpfs disk(256U << 10U);
    if (!disk.Mounted()) {
        MESSAGE(disk.Problem());
        return;
    }
    const std::string folder = disk.FilePath("spool");
    std::int64_t appended = 0;
    {
        Spool spool(folder, 64U << 20U, SpoolFullPolicy::Stop);
        try {
            for (;;) {
                spool.Append(appended + 1, "r", Payload(static_cast<int>(appended + 1)));
                ++appended;
            }
        } catch (const SpoolNoRoom& e) {
            CHECK(Contains(e.what(), "records wait for the broker"));
        }
        REQUIRE(appended > 100);
    }
    Spool spool(folder, 64U << 20U, SpoolFullPolicy::Stop);
    CHECK(spool.Recovered() == static_cast<std::uint64_t>(appended));
    CHECK_THROWS_AS(spool.Append(appended + 1, "r", Payload(1)), SpoolNoRoom);
    std::int64_t last = 0;
    while (auto r = spool.NextUnsent()) {
        CHECK(r->index == last + 1);
        last = r->index;
        spool.Acknowledge(r->seq);
    }
    CHECK(last == appended);
    // Everything acknowledged: the new record fits where the old ones were.
    spool.Append(appended + 1, "r", Payload(1));
    CHECK(Drain(spool) == std::vector<std::int64_t>{appended + 1});
}

TEST_CASE("the segment reader hands out every whole record once, in order, around damage") {
    std::string bytes;
    std::vector<std::size_t> starts;
    for (int i = 0; i < 20; ++i) {
        starts.push_back(bytes.size());
        bytes +=
            EncodeSpoolRecord(SpoolRecord{100U + static_cast<unsigned>(i), i, "run", Payload(i)});
    }
    struct Case {
        const char* name;
        std::size_t at;  // where the damage goes
        std::string put; // what replaces the byte there
        std::vector<std::int64_t> missing;
    };
    const Case cases[] = {
        {"a flipped payload byte", starts[5] + 40, "#", {5}},
        {"a flipped length", starts[7] + 8, "9", {7}},
        {"a lost line end", starts[9] - 1, "x", {8}},
        {"rubbish between records", starts[3], "R R\nR 1 2\n", {}},
    };
    for (const Case& c : cases) {
        CAPTURE(std::string(c.name));
        std::string damaged = bytes;
        if (std::string(c.name) == "rubbish between records") {
            damaged.insert(c.at, c.put);
        } else {
            damaged.replace(c.at, 1, c.put);
        }
        SegmentScanner scanner(damaged, 100);
        std::vector<std::int64_t> got;
        while (const auto found = scanner.Next()) {
            got.push_back(found->record.index);
        }
        std::vector<std::int64_t> expected;
        for (std::int64_t i = 0; i < 20; ++i) {
            if (std::find(c.missing.begin(), c.missing.end(), i) == c.missing.end()) {
                expected.push_back(i);
            }
        }
        CHECK(got == expected);
        CHECK(scanner.SkippedRecords() == c.missing.size());
        CHECK(scanner.End() == damaged.size());
    }
}
