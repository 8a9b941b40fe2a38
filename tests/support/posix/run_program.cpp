// Running a program with captured output on POSIX: posix_spawn with both streams sent to files.
#include "tests/support/run_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

// Runs a program to its end and returns its exit code and everything it wrote to both streams. The
// child writes to two files in the capture folder, which are read once it has ended and then
// deleted. Since files take the place of pipes, a child with much output can't block on a reader.
extern char **environ;

namespace florrim::test {

namespace {

std::string ReadAll(const std::string &path) {
    // Binary mode keeps the bytes as written; a file that can't be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace

ProgramRun RunProgram(const std::string &program, const std::vector<std::string> &arguments,
                      const std::string &captureFolder) {
    ProgramRun run;
    // The process id keeps test programs that share a capture folder apart. The folder goes to the
    // system calls unchanged, so it must be a native path.
    const std::string stem = captureFolder + "/.run-" + std::to_string(getpid());
    const std::string outPath = stem + ".out", errPath = stem + ".err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Standard input is at its end from the start, so a child that reads it doesn't wait for a
    // terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    int failure = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failure != 0) {
        run.error = "cannot start " + program + ": " + std::strerror(failure);
        // The file actions may have created the capture files before the start failed.
        unlink(outPath.c_str());
        unlink(errPath.c_str());
        return run;
    }
    run.started = true;
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadAll(outPath);
    run.err = ReadAll(errPath);
    unlink(outPath.c_str());
    unlink(errPath.c_str());
    return run;
}

} // namespace florrim::test
