// Child processes on Windows: CreateProcessA and WaitForSingleObject.
#include "tests/support/child_process.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace florrim::test {
namespace {

// One argument as the C runtime of the child will split it again: quotes
// around it, a quote escaped, and backslashes doubled only before a quote.
std::string Quoted(const std::string& argument) {
    std::string result = "\"";
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            result.append(backslashes * 2 + 1, '\\');
        } else {
            result.append(backslashes, '\\');
        }
        backslashes = 0;
        result += c;
    }
    result.append(backslashes * 2, '\\');
    return result + "\"";
}

}  // namespace

const char* const kExecutableSuffix = ".exe";

std::string ProgramFolder() {
    char buffer[MAX_PATH * 4];
    DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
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

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& arguments) {
    std::string commandLine = Quoted(program);
    for (const std::string& argument : arguments) commandLine += " " + Quoted(argument);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process)) {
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
    running_ = false;
    DWORD code = 0;
    bool ok = WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0 &&
              GetExitCodeProcess(process, &code);
    CloseHandle(process);
    return ok ? static_cast<int>(code) : -1;
}

}  // namespace florrim::test
