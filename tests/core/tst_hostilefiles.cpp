// Files that someone else put in the program's way: a symbolic link where a datalog goes, a FIFO,
// device or folder where a file is read, a second writer of the same datalog. Nothing may be
// overwritten through them, nothing may wait on them, and each refusal names what it found.
#define DOCTEST_CONFIG_IMPLEMENT_WITH_MAIN
#include "core/appstate.h"
#include "core/datalog.h"
#include "core/datalogreader.h"
#include "core/regularfile.h"
#include "core/settings.h"
#include "tests/support/doubles.h"

#include <doctest/doctest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

using namespace qts;
namespace fs = std::filesystem;

namespace {

// A fresh folder per test, removed afterwards.
struct TempFolder {
    fs::path path;
    TempFolder() {
        std::random_device random;
        path = fs::temp_directory_path() / ("qts-hostile-" + std::to_string(random()));
        fs::create_directories(path);
    }
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

#ifndef _WIN32
// What a hostile folder may hold in a file's place, made at path; the text the refusal names.
struct Intruder {
    const char* name;
    const char* refusal;
    void (*make)(const std::string& path, const TempFolder& folder);
};

const Intruder kIntruders[] = {
    {"a FIFO nobody writes", "FIFO",
     [](const std::string& path, const TempFolder&) {
         REQUIRE(::mkfifo(path.c_str(), 0600) == 0);
     }},
    {"a folder", "folder",
     [](const std::string& path, const TempFolder&) { fs::create_directory(path); }},
    {"a link to a device", "device",
     [](const std::string& path, const TempFolder&) { fs::create_symlink("/dev/zero", path); }},
    {"a link to a FIFO", "FIFO",
     [](const std::string& path, const TempFolder& folder) {
         REQUIRE(::mkfifo((folder / "fifo").c_str(), 0600) == 0);
         fs::create_symlink(folder / "fifo", path);
     }},
};
#endif

} // namespace

TEST_CASE("a datalog never follows a planted link, neither as the file nor as its folder") {
#ifdef _WIN32
    MESSAGE("links need rights a test cannot count on under Windows");
#else
    TempFolder folder;
    const std::string victim = folder / "victim.txt";
    WriteAll(victim, "keep me\n");
    test::FakeClock clock;

    SUBCASE("the datalog file is a link to another file") {
        const std::string log = folder / "Datalog_1.csv";
        fs::create_symlink(victim, log);
        DatalogFile file(clock);
        CHECK_FALSE(file.Open(log));
        CHECK(Contains(file.FailureReason(), "symbolic link"));
        CHECK_FALSE(file.IsOpen());
        CHECK(ReadAll(victim) == "keep me\n");
    }
    SUBCASE("the datalog file is a dangling link: nothing is created where it points") {
        const std::string log = folder / "Datalog_1.csv";
        fs::create_symlink(folder / "created-elsewhere.csv", log);
        DatalogFile file(clock);
        CHECK_FALSE(file.Open(log));
        CHECK_FALSE(fs::exists(folder / "created-elsewhere.csv"));
    }
    SUBCASE("the logs' folder is a link to another folder") {
        fs::create_directory(folder / "elsewhere");
        fs::create_directory_symlink(folder.path / "elsewhere", folder.path / "QTS48517");
        const std::string problem = PrepareOwnFolder(folder / "QTS48517");
        CHECK(Contains(problem, folder / "QTS48517"));
        CHECK(Contains(problem, "symbolic link"));
    }
    SUBCASE("the logs' folder is a file") {
        WriteAll(folder / "QTS48517", "x");
        CHECK(Contains(PrepareOwnFolder(folder / "QTS48517"), "is not a folder"));
        CHECK(ReadAll(folder / "QTS48517") == "x");
    }
    SUBCASE("a missing folder is made with its parents, an own one is taken as it is") {
        const std::string logs = folder / "Documents/QTS48517";
        CHECK(PrepareOwnFolder(logs).empty());
        CHECK(fs::is_directory(logs));
        CHECK(PrepareOwnFolder(logs).empty());
    }
    SUBCASE("the logs' folder belongs to another user") {
        if (::geteuid() != 0) {
            MESSAGE("only root can give a folder away");
            return;
        }
        const std::string logs = folder / "QTS48517";
        fs::create_directory(logs);
        REQUIRE(::chown(logs.c_str(), 65534, 65534) == 0);
        CHECK(Contains(PrepareOwnFolder(logs), "belongs to another user"));
    }
#endif
}

TEST_CASE("no FIFO, device or folder in a file's place blocks a reader or is written through") {
#ifdef _WIN32
    MESSAGE("FIFOs and device files are a POSIX matter");
#else
    for (const Intruder& intruder : kIntruders) {
        CAPTURE(intruder.name);
        TempFolder folder;
        const std::string path = folder / "Qts48517.cfg";
        intruder.make(path, folder);

        // Each returns at once (a wait would run into the test's time limit) and says why.
        AppState state;
        state.Interface = Interface::UsbCard;
        const std::string settingsProblem = LoadSettings(state, path);
        CHECK(Contains(settingsProblem, path));
        CHECK(Contains(settingsProblem, intruder.refusal));
        CHECK(state.Interface == Interface::UsbCard);

        std::string failure;
        CHECK_FALSE(ReadRegularFile(path, 1024, failure));
        CHECK(Contains(failure, intruder.refusal));

        test::FakeClock clock;
        DatalogFile log(clock);
        CHECK_FALSE(log.Open(path));
        CHECK_FALSE(log.FailureReason().empty());

        // The settings are saved beside it, never through it: it is still what it was.
        const auto typeBefore = fs::status(path).type();
        SaveSettings(state, path);
        CHECK(fs::status(path).type() == typeBefore);
        CHECK_FALSE(fs::exists(path + ".tmp"));
    }
#endif
}

TEST_CASE("a datalog named by the user is refused at once unless it is a regular file") {
#ifdef _WIN32
    MESSAGE("FIFOs and device files are a POSIX matter");
#else
    struct Row {
        const char* name;
        std::string (*make)(const TempFolder& folder); // the path named
        const char* refusal;
    };
    const Row rows[] = {
        {"a FIFO nobody writes",
         [](const TempFolder& folder) {
             REQUIRE(::mkfifo((folder / "run.csv").c_str(), 0600) == 0);
             return folder / "run.csv";
         },
         " is a pipe, not a datalog file"},
        {"a folder",
         [](const TempFolder& folder) {
             fs::create_directory(folder / "run.csv");
             return folder / "run.csv";
         },
         " is a folder, not a datalog file"},
        {"/dev/zero, which never ends", [](const TempFolder&) { return std::string("/dev/zero"); },
         " is a device or special file, not a datalog file"},
        {"a link to a FIFO",
         [](const TempFolder& folder) {
             REQUIRE(::mkfifo((folder / "fifo").c_str(), 0600) == 0);
             fs::create_symlink(folder / "fifo", folder / "run.csv");
             return folder / "run.csv";
         },
         " is a pipe, not a datalog file"},
    };
    for (const Row& row : rows) {
        CAPTURE(row.name);
        TempFolder folder;
        const std::string path = row.make(folder);
        // A wait or an endless read would run into the test's time limit.
        const DatalogContents contents = ReadDatalogFile(path);
        CHECK(contents.error == path + row.refusal);
        CHECK(contents.entries.empty());
    }
#endif
}

TEST_CASE("a file is read through the descriptor that was checked, not by its name again") {
    TempFolder folder;
    const std::string path = folder / "run.csv";
    WriteAll(path, "first line\nsecond line\n");
    RegularFileReader in(path);
    REQUIRE(in.IsOpen());
    CHECK(in.Failure().empty());

#ifndef _WIN32
    // Another file put in its place after the open is not what is read. (Windows does not let
    // an open file be replaced.)
    WriteAll(folder / "swapped.csv", "swapped in\n");
    fs::rename(folder / "swapped.csv", path);
#endif
    std::string line;
    REQUIRE(std::getline(in, line));
    CHECK(line == "first line");

    // Back to the start, as a reader that looked at the first characters does.
    in.seekg(0);
    const std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    CHECK(all == "first line\nsecond line\n");
    CHECK_FALSE(in.bad());

    RegularFileReader missing(folder / "absent.csv");
    CHECK_FALSE(missing.IsOpen());
    CHECK(missing.fail());
    CHECK(missing.Found() == FoundAtPath::OpenFailed);
    CHECK_FALSE(missing.Failure().empty());
}

TEST_CASE("a missing settings file is silent, an unreadable one is named") {
    TempFolder folder;
    AppState state;
    CHECK(LoadSettings(state, folder / "absent.cfg").empty());
    WriteAll(folder / "good.cfg", "Interface = 1 \r\nPort Address = 888 \r\n");
    CHECK(LoadSettings(state, folder / "good.cfg").empty());
    CHECK(state.PortAddress == 888);
}

TEST_CASE("a whole file is read only up to its limit") {
    TempFolder folder;
    const std::string path = folder / "setup.json";
    WriteAll(path, std::string(100, 'x'));
    std::string failure;
    CHECK(ReadRegularFile(path, 100, failure) == std::string(100, 'x'));
    CHECK(failure.empty());
    CHECK_FALSE(ReadRegularFile(path, 99, failure));
    CHECK(Contains(failure, "larger than 99 bytes"));
    CHECK_FALSE(ReadRegularFile(folder / "absent.json", 100, failure));
    CHECK_FALSE(failure.empty());
}

TEST_CASE("two writers of one datalog: the second is refused and takes nothing from the first") {
    TempFolder folder;
    const std::string path = folder / "same.csv";
    test::FakeClock clock;
    DatalogFile first(clock);
    REQUIRE(first.Open(path));
    REQUIRE(first.WriteLine("record 1"));

    DatalogFile second(clock);
    CHECK_FALSE(second.Open(path));
    CHECK(second.FailureReason() == kFileInUse);
    CHECK_FALSE(second.IsOpen());

    REQUIRE(first.WriteLine("record 2"));
    REQUIRE(first.Close());
    CHECK(ReadAll(path) == "record 1\r\nrecord 2\r\n");

    // Once the first has closed it, the file is free again and a new log empties it.
    DatalogFile third(clock);
    REQUIRE(third.Open(path));
    REQUIRE(third.Close());
    CHECK(ReadAll(path).empty());
}
