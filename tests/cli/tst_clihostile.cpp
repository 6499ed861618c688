// The tool against hostile input: option values that would pass a range check, setup files that
// are no files or hold a million keys, an output that is a planted link or already being
// written, and a setup load asked to stop half way.
#include "core/datalog.h"
#include "core/regularfile.h"
#include "sim/simprofile.h"
#include "tasks/setupfile.h"
#include "tests/cli/clibench.h"

#include <doctest/doctest.h>

#include <filesystem>
#include <sstream>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#endif

using namespace qts;
using namespace qts::cli;
using namespace qts::tasks;
using namespace qts::cli::test;

namespace {
bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}
} // namespace

TEST_CASE("log option values: only finite numbers in range are taken") {
    struct Case {
        std::vector<std::string> args;
        int code;
    };
    const Case cases[] = {
        {{"--interval", "nan"}, 2},
        {{"--interval", "inf"}, 2},
        {{"--interval", "-1"}, 2},
        {{"--interval", "1e99"}, 2},
        {{"--interval", "5ms"}, 2},
        {{"--count", "99999999999999999999999"}, 2},
        {{"--count", "9223372036854775808"}, 2},
        {{"--count", "0"}, 2},
        {{"--count", "-3"}, 2},
        {{"--count", "1.5"}, 2},
        {{"--count", "1", "--interval", "0.5"}, 0},
        {{"--count", "1", "--interval", "86400000"}, 0},
    };
    for (const Case& c : cases) {
        CAPTURE(c.args[1]);
        std::vector<std::string> args = {"log"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        if (c.code == 0) {
            args.emplace_back("--json");
        } else {
            args.insert(args.end(), {"--count", "1"}); // never logs for ever if taken
        }
        CliBench bench;
        const CliRun run = bench.Run(args);
        CHECK(run.code == c.code);
        if (c.code != 0) {
            CHECK_FALSE(Has(run.out, "NaN"));
            CHECK(run.out.empty());
        }
    }
}

TEST_CASE("a setup of a million keys is refused in one pass, with the line where it overflows") {
    std::string text = "{\n\"registers\": {\n";
    for (int k = 0; k < 1000000; ++k) {
        text += "\"K" + std::to_string(k) + "\": 0,\n";
    }
    text += "\"END\": 0}}\n";
    const SetupParseResult result = ParseSetup(text);
    REQUIRE_FALSE(result.setup);
    // The 1001st key: "registers" on line 2 is the first, so K999 on line 1002.
    CHECK(result.error == "line 1002: more than 1000 keys; a setup has fewer than 300");

    // Colons inside strings are no keys.
    std::string quoted = "{\"device\": \"";
    quoted += std::string(5000, ':') + "\", \"registers\": {}}";
    CHECK(Has(ParseSetup(quoted).error, "not for a QTS48517"));
}

TEST_CASE("setup files that are no regular file, or too large, are refused at once") {
    struct Case {
        const char* name;
        const char* message;
    };
    std::vector<Case> cases = {{"folder", "folder, not a file"}, {"large", "larger than"}};
#ifndef _WIN32
    cases.push_back({"fifo", "FIFO, not a file"});
    cases.push_back({"/dev/zero", "device, not a file"});
#endif
    for (const Case& c : cases) {
        CAPTURE(c.name);
        std::string path = c.name;
        if (path == "folder") {
            path = TempPath("setup-folder");
            std::filesystem::create_directory(path);
        } else if (path == "large") {
            path = TempPath("setup-large.json");
            WriteFile(path, std::string(kMaxSetupFileBytes + 1, ' '));
#ifndef _WIN32
        } else if (path == "fifo") {
            path = TempPath("setup.fifo");
            REQUIRE(::mkfifo(path.c_str(), 0600) == 0);
#endif
        }
        for (const char* command : {"load", "diff"}) {
            CliBench bench;
            const CliRun run = bench.Run({"setup", command, path});
            CHECK(run.code == 1);
            CHECK(Has(run.err, "cannot open " + path + ": "));
            CHECK(Has(run.err, c.message));
        }
        if (path.rfind("/dev/", 0) != 0) {
            std::filesystem::remove(path);
        }
    }
}

TEST_CASE("log --output never follows a planted link, nor shares its file with another log") {
    CliBench bench;
    const std::string victim = TempPath("victim.txt");
    WriteFile(victim, "keep me\n");
#ifndef _WIN32
    const std::string link = TempPath("planted.csv");
    std::filesystem::create_symlink(victim, link);
    CliRun run = bench.Run({"log", "--count", "1", "--output", link});
    CHECK(run.code == 1);
    CHECK(Has(run.err, "symbolic link"));
    CHECK(ReadFile(victim) == "keep me\n");
#endif
    // The same file held by another writer: refused, and its records stay.
    const std::string shared = TempPath("shared.csv");
    DatalogFile other(bench.clock);
    REQUIRE(other.Open(shared));
    REQUIRE(other.WriteLine("first log"));
    CliRun second = bench.Run({"log", "--count", "1", "--output", shared});
    CHECK(second.code == 1);
    CHECK(Has(second.err, kFileInUse));
    REQUIRE(other.Close());
    CHECK(ReadFile(shared) == "first log\r\n");
}

TEST_CASE("a stop request between two writes ends a setup load, saying how far it got") {
    CliBench bench;
    const std::string path = TempPath("stop-setup.json");
    REQUIRE(bench.Run({"setup", "save", path}).code == 0);
    int checks = 0;
    bench.stopRequested = [&] { return ++checks > 4; };
    const CliRun run = bench.Run({"setup", "load", path});
    CHECK(run.code == 1);
    CHECK(Has(run.err, "setup load stopped after"));
    CHECK(Has(run.err, "of 15 registers"));
}

TEST_CASE("a settings file that is no file is named, and the tool goes on without it") {
    CliBench bench;
    bench.settingsFile = TempPath("Qts48517.cfg");
    std::filesystem::create_directory(bench.settingsFile);
    const CliRun run = bench.Run({"read", "STATUS"});
    CHECK(run.code == 0);
    CHECK(Has(run.err, "The settings file " + bench.settingsFile + " cannot be used"));
    std::filesystem::remove(bench.settingsFile);
}

TEST_CASE("a simulator profile that is no regular file, or too long, is refused with its cause") {
    struct Case {
        const char* name;
        const char* message;
    };
    std::vector<Case> cases = {{"folder", "folder, not a file"}};
#ifndef _WIN32
    cases.push_back({"fifo", "FIFO, not a file"});
    cases.push_back({"/dev/zero", "device, not a file"});
#endif
    for (const Case& c : cases) {
        CAPTURE(c.name);
        std::string path = c.name;
        if (path == "folder") {
            path = TempPath("profile-folder");
            std::filesystem::create_directory(path);
#ifndef _WIN32
        } else if (path == "fifo") {
            path = TempPath("profile.fifo");
            REQUIRE(::mkfifo(path.c_str(), 0600) == 0);
#endif
        }
        CliBench bench;
        const CliRun run = bench.Run({"--sim-profile", path, "read", "STATUS"});
        CHECK(run.code == 2);
        CHECK(Has(run.err, "refused: cannot open the file: "));
        CHECK(Has(run.err, c.message));
        if (path.rfind("/dev/", 0) != 0) {
            std::filesystem::remove(path);
        }
    }

    std::string lines;
    for (std::size_t k = 0; k <= sim::kMaxSimProfilePoints; ++k) {
        lines += std::to_string(k) + ",0,0,0,25,3.3\n";
    }
    std::istringstream in(lines);
    sim::SimProfile profile;
    std::string error;
    CHECK_FALSE(sim::ParseSimProfile(in, profile, error));
    CHECK(error == "line 1000001: more than 1000000 points; split the recording");
}
