#define DOCTEST_CONFIG_IMPLEMENT_WITH_MAIN
#include "core/datalog.h"
#include "tests/support/doctestprint.h"
#include "tests/support/doubles.h"
#include "tests/support/tempfolder.h"

#include <doctest/doctest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#ifdef __linux__
#include "tests/support/smalltmpfs.h"

#include <csignal>

#include <sys/resource.h>
#endif

using namespace qts;
using namespace qts::test;

namespace {

std::string SomeRecord(int pass) {
    OutputReading reading;
    reading.values = {3.299868240254, 0.5, -0.25, 0.8138, 25.5, 0.150000002235174, -3.0, 12.0};
    reading.newData = true;
    return DatalogRecord(pass, reading, NumberLocale{}, ',');
}

#ifdef __linux__
// Holds the process to a file size limit for one test; writes beyond it fail with EFBIG as they
// would on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limited = m_old;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

std::string ReadAll(const std::string& path) {
    if (!std::filesystem::exists(path)) {
        return "<missing>";
    }
    return ReadWholeFile(path);
}
#endif

} // namespace

// A full disk is made with a Linux mount namespace and a file size limit; Windows has neither.
#ifdef __linux__
TEST_CASE("full file ends with whole record") {
    struct Case {
        const char* row;
        bool onTmpfs;
        const char* reason;
    };
    const Case cases[] = {
        {"full tmpfs", true, "No space left on device"},
        {"file size limit", false, "File too large"},
    };
    for (const Case& c : cases) {
        SUBCASE(c.row) {
            const bool onTmpfs = c.onTmpfs;
            const std::string reason = c.reason;
            // Neither size is a multiple of a record, so the last write runs out half way.
            std::unique_ptr<SmallTmpfs> disk;
            TempFolder dir;
            std::unique_ptr<FileSizeLimit> limit;
            std::string path;
            if (onTmpfs) {
                disk = std::make_unique<SmallTmpfs>(16 * 1024);
                if (!disk->Mounted()) {
                    MESSAGE("full-disk case skipped: " << disk->Problem());
                    return;
                }
                path = disk->FilePath("Datalog_1.csv");
            } else {
                path = dir.filePath("Datalog_1.csv");
                limit = std::make_unique<FileSizeLimit>(10000);
            }

            FakeClock clock;
            DatalogFile file(clock);
            REQUIRE(file.Open(path));
            DatalogHeaderInfo info{"3/7/2024", "20", "5.005", "3", false, {}};
            const std::string header = DatalogHeader(info, ',');
            CHECK(file.Write(header));
            std::string expected = header;
            int pass = 1;
            for (; pass < 100000; ++pass) {
                const std::string record = SomeRecord(pass);
                if (!file.WriteLine(record)) {
                    break;
                }
                expected += record + "\r\n";
            }
            CHECK_MESSAGE(pass < 100000, "the file never filled");
            CHECK(file.FailureReason() == reason);
            file.Close();
            limit.reset();

            const std::string onDisk = ReadAll(path);
            CHECK(onDisk.size() == expected.size());
            CHECK(onDisk == expected);
        }
    }
}
#endif

TEST_CASE("open failure names reason") {
    struct Case {
        const char* row;
        const char* name;
        const char* reason;
    };
    const Case cases[] = {
        {"missing folder", "missing/Datalog_1.csv", "No such file or directory"},
        {"a folder in the way", "folder", "it is a folder, not a file"},
        {"read-only file", "readonly.csv", "Permission denied"},
    };
    for (const Case& c : cases) {
        SUBCASE(c.row) {
            const std::string name = c.name;
            const std::string reason = c.reason;
            TempFolder dir;
            REQUIRE(std::filesystem::create_directory(dir.filePath("folder")));
            const std::string readOnly = dir.filePath("readonly.csv");
            REQUIRE(WriteWholeFile(readOnly, ""));
            // Owner read only; on Windows the read-only attribute.
            std::filesystem::permissions(readOnly, std::filesystem::perms::owner_read);
            // Root may write a read-only file anyway, and so may wine run by root.
            if (name == "readonly.csv" && std::ofstream(readOnly, std::ios::app)) {
                MESSAGE("skipped: this user may write a read-only file");
                return;
            }

            FakeClock clock;
            DatalogFile file(clock);
            CHECK(!file.Open(dir.filePath(name)));
            CHECK(file.FailureReason() == reason);
            CHECK(!file.IsOpen());
        }
    }
}

TEST_CASE("synced at least once a second and at close") {
    TempFolder dir;
    FakeClock clock;
    DatalogFile file(clock);
    REQUIRE(file.Open(dir.filePath("Datalog_1.csv")));

    clock.Advance(0.2);
    CHECK(file.WriteLine(SomeRecord(1)));
    CHECK(file.SyncCount() == 0); // a fast loop does not sync every record
    clock.Advance(0.7);
    CHECK(file.SyncIfDue());
    CHECK(file.SyncCount() == 0);
    clock.Advance(0.1); // one second after the open: a waiting loop syncs what it wrote
    CHECK(file.SyncIfDue());
    CHECK(file.SyncCount() == 1);
    clock.Advance(5.0);
    CHECK(file.SyncIfDue()); // nothing new, nothing to sync
    CHECK(file.SyncCount() == 1);
    CHECK(file.WriteLine(SomeRecord(2))); // more than a second since the last sync
    CHECK(file.SyncCount() == 2);
    CHECK(file.WriteLine(SomeRecord(3)));
    CHECK(file.SyncCount() == 2);
    CHECK(file.Close()); // Stop and the program's end close the file
    CHECK(file.SyncCount() == 3);
}

TEST_CASE("write after close fails") {
    TempFolder dir;
    FakeClock clock;
    DatalogFile file(clock);
    CHECK(!file.Write("x"));
    CHECK(file.Open(dir.filePath("Datalog_1.csv")));
    CHECK(file.Close());
    CHECK(!file.Write("x"));
    CHECK(file.Close());
}

TEST_CASE("time column layout") {
    DatalogHeaderInfo info{"3/7/2024", "20", "5.005", "3", false, {}};
    const std::string classic = DatalogHeader(info, ',');
    CHECK(classic.find("Start") == std::string::npos);
    CHECK(classic.find("\r\nIndex,Supply,") != std::string::npos);

    using namespace std::chrono;
    const system_clock::time_point utc = sys_days{year{2026} / 12 / 25} + hours{20} + minutes{52} +
                                         seconds{46} + milliseconds{123} + microseconds{900};
    const std::string start = UtcText(utc);
    CHECK(start == std::string("2026-12-25T20:52:46.123Z"));
    CHECK(DatalogHeader(info, ',', start) ==
          std::string("QTS 48517 Datalog File\r\nDate,3/7/2024\r\n"
                      "Start,2026-12-25T20:52:46.123Z\r\nLoopDelay,20 mS\r\n"
                      "Smpl Prd,5.005 mS\r\nAvg Cnt,3\r\n"
                      "Index,Time,Supply,X Accel,Y Accel,ADC In,Temp,X Incl,Y Incl,New  ,Error,"
                      "Status\r\n,s,V,G,G,V,dgrC,dgr,dgr\r\n"));
    CHECK(UtcText(system_clock::time_point{}) == std::string("1970-01-01T00:00:00.000Z"));

    OutputReading reading;
    reading.values = {3.3, 0.5, -0.25, 0.8, 25.5, 0.15, -3.0, 12.0};
    CHECK(DatalogRecord(7, 1.2345678, reading, NumberLocale{}, ',') ==
          std::string("7,1.234568,3.3,0.5,-0.25,0.8,25.5,0.15,-3,Old,OK,0"));
    NumberLocale comma;
    comma.decimalSeparator = ',';
    CHECK(DatalogRecord(8, 0.5, reading, comma, '\t') ==
          std::string("8\t0,500000\t3,3\t0,5\t-0,25\t0,8\t25,5\t0,15\t-3\tOld\tOK\t0"));
}
