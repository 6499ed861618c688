// `analyze` of a long capture: 10^8 records of a timed datalog, one channel asked for, within
// 2 GB of peak memory and 30 s of wall time. The datalog is written to a temporary folder on disk
// first (about 70 bytes a record: check that the disk has room) and removed afterwards.
// usage: bench_analyzelong [--records N] [--folder DIR]; Linux; run by hand.
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

constexpr double kGoalSeconds = 30.0;
constexpr double kGoalBytes = 2.0 * 1024 * 1024 * 1024;
constexpr double kStep = 0.005;        // the part's rate at its fastest
constexpr std::size_t kLineBytes = 72; // the longest record line written below, with room

// A record line as `log --every-sample --time` writes it (every sample once, so every record
// New), with noise of a few counts on XINCL_OUT and a slow temperature drift.
std::size_t RecordLine(long long i, std::uint64_t& rng, char* out) {
    char* p = out;
    const auto put = [&](auto v) { p = std::to_chars(p, out + kLineBytes, v).ptr; };
    const auto fixed = [&](double v, int digits) {
        p = std::to_chars(p, out + kLineBytes, v, std::chars_format::fixed, digits).ptr;
    };
    rng = rng * 6364136223846793005ULL + 1442695040888963407ULL;
    const int counts = static_cast<int>((rng >> 60) & 7U) - 4;
    put(i + 1);
    *p++ = ',';
    fixed(kStep * static_cast<double>(i), 6);
    std::memcpy(p, ",3.3,0.001,-0.002,1.2,", 22);
    p += 22;
    fixed(25.0 + 1e-8 * static_cast<double>(i), 2);
    *p++ = ',';
    fixed(0.15 + 0.025 * counts, 3);
    std::memcpy(p, ",-0.1,New,OK,0\n", 15);
    p += 15;
    return static_cast<std::size_t>(p - out);
}

bool WriteDatalog(const std::string& path, long long records) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        std::perror(path.c_str());
        return false;
    }
    const char* header = "QTS 48517 Datalog File\nDate,03/01/2027\nStart,2027-01-03T10:00:00Z\n"
                         "LoopDelay,0 mS\nSmpl Prd,5.005 mS\nAvg Cnt,0\n"
                         "Index,Time,Supply,X Accel,Y Accel,ADC In,Temp,X Incl,Y Incl,New  ,Error,"
                         "Status\n,s,V,G,G,V,dgrC,dgr,dgr\n";
    std::fputs(header, f);
    std::vector<char> buffer(std::size_t{1} << 22);
    std::size_t used = 0;
    std::uint64_t rng = 1;
    for (long long i = 0; i < records; ++i) {
        if (used + kLineBytes > buffer.size()) {
            std::fwrite(buffer.data(), 1, used, f);
            used = 0;
        }
        used += RecordLine(i, rng, buffer.data() + used);
    }
    std::fwrite(buffer.data(), 1, used, f);
    return std::fclose(f) == 0;
}

struct Run {
    int status = -1;
    double seconds = 0.0;
    double peakBytes = 0.0;
};

Run Analyze(const std::string& file) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::FILE* sink = std::freopen("/dev/null", "w", stdout);
        static_cast<void>(sink);
        sink = std::freopen("/dev/null", "w", stderr);
        static_cast<void>(sink);
        ::execl(QTS_CLI_PATH, QTS_CLI_PATH, "analyze", file.c_str(), "--channel", "XINCL_OUT",
                "--json", static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    Run run;
    rusage usage{};
    ::wait4(pid, &run.status, 0, &usage);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakBytes = static_cast<double>(usage.ru_maxrss) * 1024.0;
    return run;
}

} // namespace

int main(int argc, char** argv) {
    long long records = 100'000'000;
    std::string parent = std::filesystem::temp_directory_path().string();
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--records") == 0) {
            records = std::atoll(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--folder") == 0) {
            parent = argv[i + 1];
        }
    }
    if (records <= 0) {
        std::fprintf(stderr, "usage: bench_analyzelong [--records N] [--folder DIR]\n");
        return 2;
    }
    const double needed = static_cast<double>(records) * kLineBytes;
    struct statvfs disk {};
    if (::statvfs(parent.c_str(), &disk) != 0) {
        std::perror(parent.c_str());
        return 1;
    }
    const double free = static_cast<double>(disk.f_bavail) * static_cast<double>(disk.f_frsize);
    if (free < 1.2 * needed) {
        std::fprintf(stderr, "%s has %.1f GB free; %lld records need about %.1f GB\n",
                     parent.c_str(), free / 1e9, records, 1.2 * needed / 1e9);
        return 1;
    }
    std::string folder = parent + "/bench_analyzelong.XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string file = folder + "/long.csv";
    std::printf("writing %lld records to %s ...\n", records, file.c_str());
    std::fflush(stdout);
    const bool written = WriteDatalog(file, records);
    std::error_code ignored;
    const auto bytes = std::filesystem::file_size(file, ignored);
    const Run run = written ? Analyze(file) : Run{};
    std::filesystem::remove_all(folder, ignored);
    if (!written || !WIFEXITED(run.status) || WEXITSTATUS(run.status) != 0) {
        std::fprintf(stderr, "analyze failed (status %d)\n", run.status);
        return 1;
    }
    // The goals scale with the records: 2 GB and 30 s are for 10^8.
    const double scale = static_cast<double>(records) / 1e8;
    std::printf("%-52s %12s %12s %8s\n", "measure", "value", "goal", "ratio");
    std::printf("%-52s %9.2f GB %9.2f GB %8.2f  (%.1f bytes a record, file %.1f GB)\n",
                "analyze --channel XINCL_OUT: peak memory", run.peakBytes / 1e9,
                kGoalBytes * scale / 1e9, kGoalBytes * scale / run.peakBytes,
                run.peakBytes / static_cast<double>(records), static_cast<double>(bytes) / 1e9);
    std::printf("%-52s %10.2f s %10.2f s %8.2f  (%lld records)\n",
                "analyze --channel XINCL_OUT: wall time", run.seconds, kGoalSeconds * scale,
                kGoalSeconds * scale / run.seconds, records);
    return 0;
}
