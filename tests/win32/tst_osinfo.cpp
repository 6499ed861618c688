// The operating-system query and its classification with the version wine is told to report
// (QTS_WINE_VERSION names it; the program's name carries wine's per-program setting).
#define DOCTEST_CONFIG_IMPLEMENT_WITH_MAIN
#include "platform/osclassify.h"
#include "platform/win32/win32osinfo.h"

#include <doctest/doctest.h>

#include <cstdlib>
#include <string>

using namespace qts;

namespace {

struct Reported {
    const char* wineVersion;
    int platform;
    float version;
    int build;
    const char* osName;
};

// What wine reports for each version setting, and the name the main window gives it.
constexpr Reported kReported[] = {
    {"win95", 1, 4.0f, 950, "Win95"},  {"win98", 1, 4.1f, 2222, "Win98"},
    {"winme", 1, 4.9f, 3000, "Win98"}, {"nt40", 2, 4.0f, 1381, "WinNT"},
    {"win2k", 2, 5.0f, 2195, "WinNT"}, {"winxp", 2, 5.1f, 2600, "WinXP"},
    {"win10", 2, 6.2f, 9200, "WinXP"},
};

} // namespace

TEST_CASE("GetVersionExA classified as the main window classifies it") {
    const char* wanted = std::getenv("QTS_WINE_VERSION");
    REQUIRE(wanted != nullptr);
    const Reported* expected = nullptr;
    for (const Reported& row : kReported) {
        if (std::string(row.wineVersion) == wanted) {
            expected = &row;
        }
    }
    REQUIRE_MESSAGE(expected != nullptr, "no expectation for ", wanted);

    Win32OsInfo osInfo;
    const OsVersion os = osInfo.Query();
    CHECK(os.platform == expected->platform);
    CHECK(os.version == doctest::Approx(expected->version));
    CHECK(os.build == expected->build);
    CHECK(ClassifyOs(os) == expected->osName);
}
