// The publish library without a broker: URLs, the login file, and the disk spool across
// restarts, torn tails and a full disk budget.
#define DOCTEST_CONFIG_IMPLEMENT_WITH_MAIN
#include "publish/mqttcredentials.h"
#include "publish/mqtturl.h"
#include "publish/spool.h"

#include <doctest/doctest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>

using namespace qts::publish;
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
}
