// The report goal, measured: the evaluation report (PDF and JSON) of 10 minutes at 500
// readings/s, every channel analysed and plotted, made by qts48517-report from the log within
// 3 s of wall time. Eight channels from a JSON-lines log, the datalog's seven from a timed
// datalog. Run by hand; prints a ratio table (time / goal, at most 1 to pass).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double kGoalSeconds = 3.0;
constexpr int kRate = 500;
constexpr int kSeconds = 600;
constexpr int kRecords = kRate * kSeconds;

void WriteJsonLines(const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    std::mt19937 random(3);
    std::normal_distribution<double> noise(0.0, 1.0);
    char line[512];
    for (int i = 0; i < kRecords; ++i) {
        const double t = i / static_cast<double>(kRate);
        std::snprintf(line, sizeof line,
                      "{\"index\":%d,\"t\":%.6f,\"time\":\"2027-01-03T10:00:00.000Z\","
                      "\"SUPPLY_OUT\":%.4f,\"XACCL_OUT\":%.5f,\"YACCL_OUT\":%.5f,\"AUX_ADC\":%.4f,"
                      "\"TEMP_OUT\":%.2f,\"XINCL_OUT\":%.3f,\"YINCL_OUT\":%.3f,\"ROT_OUT\":%.3f,"
                      "\"new_data\":true,\"alarm\":false,\"status\":0,\"sample_period_ms\":2.0,"
                      "\"avg_cnt\":1}\n",
                      i + 1, t, 3.3 + 0.0002 * noise(random), 0.2 + 0.0003 * noise(random),
                      0.1 + 0.0003 * noise(random), 0.5 + 0.0006 * noise(random),
                      25.0 + 0.47 * std::round(noise(random)), 12.5 + 0.025 * noise(random),
                      -3.2 + 0.025 * noise(random), 40.0 + 0.025 * noise(random));
        out << line;
    }
}

void WriteDatalog(const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    out << "QTS 48517 Datalog File\r\nDate,01/03/27\r\nStart,2027-01-03T10:00:00.000Z\r\n"
           "LoopDelay,0 mS\r\nSmpl Prd,2.075 mS\r\nAvg Cnt,1\r\n"
           "Index,Time,Supply,X Accel,Y Accel,ADC In,Temp,X Incl,Y Incl,New  ,Error,Status\r\n"
           ",s,V,G,G,V,dgrC,dgr,dgr\r\n";
    std::mt19937 random(5);
    std::normal_distribution<double> noise(0.0, 1.0);
    char line[256];
    for (int i = 0; i < kRecords; ++i) {
        std::snprintf(line, sizeof line, "%d,%.6f,%.4f,%.5f,%.5f,%.4f,%.2f,%.3f,%.3f,New,OK,0\r\n",
                      i + 1, i / static_cast<double>(kRate), 3.3 + 0.0002 * noise(random),
                      0.2 + 0.0003 * noise(random), 0.1 + 0.0003 * noise(random),
                      0.5 + 0.0006 * noise(random), 25.0 + 0.47 * std::round(noise(random)),
                      12.5 + 0.025 * noise(random), -3.2 + 0.025 * noise(random));
        out << line;
    }
}

// Wall seconds of the best of three runs of the report program on the log.
double TimeReport(const std::string& log, const std::string& pdf) {
    const std::string command = std::string("'") + QTS_REPORT_PROGRAM + "' '" + log +
                                "' --dut BENCH --serial 1 --output '" + pdf + "' > /dev/null";
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const int status = std::system(command.c_str());
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "the report program failed on %s\n", log.c_str());
            std::exit(1);
        }
        best = std::min(best, seconds);
    }
    return best;
}

} // namespace

int main() {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("bench_report_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string json = (dir / "run.jsonl").string();
    const std::string csv = (dir / "run.csv").string();
    WriteJsonLines(json);
    WriteDatalog(csv);
    struct Row {
        const char* what;
        double seconds;
    };
    const Row rows[] = {
        {"JSON lines, 8 channels x 10 min at 500/s", TimeReport(json, (dir / "j.pdf").string())},
        {"datalog, 7 channels x 10 min at 500/s", TimeReport(csv, (dir / "d.pdf").string())},
    };
    std::printf("%-44s %10s %8s %8s\n", "report (PDF and JSON)", "seconds", "goal", "ratio");
    bool ok = true;
    for (const Row& r : rows) {
        const double ratio = r.seconds / kGoalSeconds;
        ok = ok && ratio <= 1.0;
        std::printf("%-44s %10.3f %8.1f %8.3f\n", r.what, r.seconds, kGoalSeconds, ratio);
    }
    std::filesystem::remove_all(dir);
    return ok ? 0 : 1;
}
