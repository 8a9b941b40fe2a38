// Child processes on Windows: CreateProcessA and WaitForSingleObject.
#include "tests/support/child_process.h"

#include "tests/support/win32/command_line.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace florrim::test {

// Starts a child process and keeps its process handle in id_ as a number, with running_ telling
// whether that handle is still owned. Start sets both after a successful launch. Wait gives the
// handle up: it waits without a time limit, fetches the exit code and closes it. The destructor
// ends a child that nobody waited for and then uses Wait for the same clean-up.
const char *const kExecutableSuffix = ".exe";

std::string ProgramFolder() {
    char buffer[MAX_PATH * 4];
    DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
    // A length that fills the buffer means a path cut short; the fallback ends in a separator, as
    // the normal result does.
    if (length == 0 || length >= sizeof buffer) return ".\\";
    std::string path(buffer, length);
    return path.substr(0, path.find_last_of("\\/") + 1);
}

ChildProcess::~ChildProcess() {
    if (running_) {
        TerminateProcess(reinterpret_cast<HANDLE>(id_), 1);
        Wait();
    }
}

bool ChildProcess::Start(const std::string &program, const std::vector<std::string> &arguments) {
    std::string commandLine = CommandLine(program, arguments);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        error_ = "cannot start " + program + ": error " + std::to_string(GetLastError());
        return false;
    }
    CloseHandle(process.hThread);
    id_ = reinterpret_cast<long long>(process.hProcess);
    running_ = true;
    return true;
}

int ChildProcess::Wait() {
    if (!running_) return -1;
    auto process = reinterpret_cast<HANDLE>(id_);
    // Cleared first, so a second Wait answers -1 and does not touch the closed handle.
    running_ = false;
    DWORD code = 0;
    bool ok = WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0 && GetExitCodeProcess(process, &code);
    CloseHandle(process);
    return ok ? static_cast<int>(code) : -1;
}

} // namespace florrim::test
