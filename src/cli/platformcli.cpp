#include "cli/platformcli.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace qts::cli {

namespace {

// A signal handler can only set a flag of this type; the command loop polls it.
volatile std::sig_atomic_t g_stopRequested = 0;

extern "C" void OnStopSignal(int) {
    g_stopRequested = 1;
}

} // namespace

bool IsTerminal(std::FILE* stream) {
#ifdef _WIN32
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

void InstallStopRequestHandlers() {
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
#ifdef SIGBREAK
    std::signal(SIGBREAK, OnStopSignal);
#endif
}

bool StopRequested() {
    return g_stopRequested != 0;
}

void ClearStopRequest() {
    g_stopRequested = 0;
}

void RequestStop() {
    g_stopRequested = 1;
}

std::vector<ParallelPortInfo> ListParallelPorts() {
    std::vector<ParallelPortInfo> ports;
#ifndef _WIN32
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path dir("/proc/sys/dev/parport");
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("parport", 0) != 0) {
            continue;
        }
        std::ifstream file(entry.path() / "base-addr");
        long base = -1;
        if (!(file >> base) || base <= 0 || base > 0xFFFF) {
            continue;
        }
        ports.push_back({"/dev/" + name, static_cast<std::uint16_t>(base)});
    }
    std::sort(ports.begin(), ports.end(), [](const ParallelPortInfo& a, const ParallelPortInfo& b) {
        return a.device < b.device;
    });
#endif
    return ports;
}

} // namespace qts::cli
