// The spool's recovery of 1 GB left by a run, with one damaged record in a middle segment: the
// time the next run takes to open it, against a goal of 2 s. Run by hand; the spool goes in a
// temporary folder of the system's (it needs about 1 GB free) and is removed at the end.
#include "publish/spool.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using qts::publish::Spool;
using qts::publish::SpoolFullPolicy;

int main(int argc, char** argv) {
    const std::uint64_t total = 1ULL << 30U;
    const fs::path folder = fs::path(argc > 1 ? argv[1] : fs::temp_directory_path().string()) /
                            ("qts-bench-spool-" + std::to_string(::getpid()));
    const double goalS = 2.0;
    std::string payload = R"({"index":0,"t":0.0,"time":"2027-01-03T14:34:54.211Z")";
    while (payload.size() < 460) {
        payload += R"(,"SUPPLY_OUT":3.29987)";
    }
    payload += "}";
    std::uint64_t records = 0;
    {
        Spool spool(folder.string(), total + (64ULL << 20U), SpoolFullPolicy::Stop);
        while (spool.Bytes() < total) {
            spool.Append(static_cast<std::int64_t>(++records), "20270103T143454Z-0badc0de",
                         payload);
        }
    }
    std::vector<fs::path> segments;
    for (const auto& e : fs::directory_iterator(folder)) {
        if (e.path().extension() == ".seg") {
            segments.push_back(e.path());
        }
    }
    std::sort(segments.begin(), segments.end());
    {
        // One byte of one payload in the middle segment.
        std::fstream middle(segments[segments.size() / 2], std::ios::in | std::ios::out);
        middle.seekp(4096);
        middle.put('#');
    }
    const auto start = std::chrono::steady_clock::now();
    std::uint64_t recovered = 0;
    std::uint64_t damaged = 0;
    {
        Spool spool(folder.string(), total + (64ULL << 20U), SpoolFullPolicy::Stop);
        recovered = spool.Recovered();
        damaged = spool.Damaged();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("spool recovery: %.2f GB in %zu segments, %llu records, %llu damaged\n",
                    static_cast<double>(spool.Bytes()) / 1e9, segments.size(),
                    static_cast<unsigned long long>(recovered),
                    static_cast<unsigned long long>(damaged));
        std::printf("%-28s %10s %10s %8s\n", "figure", "measured", "goal", "ratio");
        std::printf("%-28s %9.3fs %9.3fs %8.2f\n", "recovery of 1 GB", seconds, goalS,
                    seconds / goalS);
    }
    fs::remove_all(folder);
    return recovered + damaged == records && damaged == 1 ? 0 : 1;
}
