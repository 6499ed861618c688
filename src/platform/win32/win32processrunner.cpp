#include "platform/win32/win32processrunner.h"

#include <windows.h>

#include <fstream>
#include <vector>

namespace qts {

namespace {

// cmd.exe from the system folder, so that no cmd.exe in the current or program folder is run
// in its place.
std::string SystemCommandInterpreter() {
    char folder[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryA(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return {};
    }
    return std::string(folder, length) + "\\cmd.exe";
}

} // namespace

bool Win32ProcessRunner::WriteTextFile(const std::string& path, const std::string& content) {
    // Binary, so the CR LF line ends are written as given and not doubled.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) {
        return false;
    }
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    file.close();
    return !file.fail();
}

std::uint32_t Win32ProcessRunner::RunAndWait(const std::string& commandLine) {
    const std::string interpreter = SystemCommandInterpreter();
    if (interpreter.empty()) {
        return kNotStarted;
    }
    // /s takes the text between the outer quotes as it stands, so a quoted path with blanks
    // stays one command; /d keeps AutoRun commands out.
    const std::string line = "cmd.exe /d /s /c \"" + commandLine + "\"";
    std::vector<char> mutableLine(line.begin(), line.end());
    mutableLine.push_back('\0');

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(interpreter.c_str(), mutableLine.data(), nullptr, nullptr, TRUE,
                        NORMAL_PRIORITY_CLASS, nullptr, nullptr, &startup, &process)) {
        return kNotStarted;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = kNotStarted;
    if (!GetExitCodeProcess(process.hProcess, &exitCode)) {
        exitCode = kNotStarted;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return exitCode;
}

} // namespace qts
