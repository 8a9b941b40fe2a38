// Running a program with captured output on Windows: CreateProcessA with both streams sent to files.
#include "tests/support/run_program.h"

#include "tests/support/win32/command_line.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <fstream>
#include <iterator>

namespace florrim::test {

namespace {

// Runs a child to its end with its output and error streams going to two files, then reads the
// files back and deletes them. RunProgram opens both through OpenCapture, whose handles are
// inheritable, and closes its own copies as soon as the launch has been tried. Since the streams
// go to files and not pipes, a child that writes much to both cannot block on an unread one.
HANDLE OpenCapture(const std::string &path) {
    SECURITY_ATTRIBUTES security{};
    security.nLength = sizeof security;
    security.bInheritHandle = TRUE;
    return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &security, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

// Binary mode keeps line endings as the child wrote them; a file that cannot be opened reads as
// empty.
std::string ReadAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace

ProgramRun RunProgram(const std::string &program, const std::vector<std::string> &arguments,
                      const std::string &captureFolder) {
    ProgramRun run;
    // The process id keeps test processes that share a folder apart. Calls within one process use
    // the same two names, so runs in one folder must follow one another.
    const std::string stem = captureFolder + "\\.run-" + std::to_string(GetCurrentProcessId());
    const std::string outPath = stem + ".out", errPath = stem + ".err";
    HANDLE out = OpenCapture(outPath), err = OpenCapture(errPath);
    if (out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE) {
        run.error = "cannot make the capture files in " + captureFolder;
        if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
        if (err != INVALID_HANDLE_VALUE) CloseHandle(err);
        return run;
    }
    std::string commandLine = CommandLine(program, arguments);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = INVALID_HANDLE_VALUE;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    // Handle inheritance must be on (the TRUE), or the capture handles would mean nothing in the
    // child.
    const BOOL created = CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                        &startup, &process);
    // Taken before the CloseHandle calls, which may change the last error.
    const DWORD createError = GetLastError();
    CloseHandle(out);
    CloseHandle(err);
    if (created) {
        run.started = true;
        CloseHandle(process.hThread);
        DWORD code = 0;
        // If either call fails, status keeps its -1. A code above the int range turns negative:
        // 0xC0000005 becomes -1073741819.
        if (WaitForSingleObject(process.hProcess, INFINITE) == WAIT_OBJECT_0 &&
            GetExitCodeProcess(process.hProcess, &code)) {
            run.status = static_cast<int>(code);
        }
        CloseHandle(process.hProcess);
        run.out = ReadAll(outPath);
        run.err = ReadAll(errPath);
    } else {
        run.error = "cannot start " + program + ": error " + std::to_string(createError);
    }
    DeleteFileA(outPath.c_str());
    DeleteFileA(errPath.c_str());
    return run;
}

} // namespace florrim::test
