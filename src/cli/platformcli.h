#pragma once
// The few things the tool needs from the operating system beyond standard C++, each with a
// POSIX and a Windows form.
#include <cstdio>

namespace qts::cli {

// True when the stream is a terminal (a progress line is shown only there).
bool IsTerminal(std::FILE* stream);

// From now on Ctrl-C and SIGTERM (Ctrl-Break on Windows) only ask the running command to stop.
void InstallStopRequestHandlers();
bool StopRequested();
// Forgets an earlier request; tests and each new run start from here.
void ClearStopRequest();
// Asks for a stop as the handlers do.
void RequestStop();

} // namespace qts::cli
