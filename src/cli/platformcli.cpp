#include "cli/platformcli.h"

#include <csignal>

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

} // namespace qts::cli
