// Child processes on POSIX: posix_spawn and waitpid.
#include "tests/support/child_process.h"

#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts one child process, waits for its end and makes sure it doesn't outlive its ChildProcess
// object. Start fills id_ and running_, Wait reaps the child and clears running_, and the
// destructor kills and reaps a child nobody waited for.
extern char **environ;

namespace florrim::test {

const char *const kExecutableSuffix = "";

std::string ProgramFolder() {
    // readlink adds no terminating zero, so the string is built from the returned length.
    // "/build/tests/unit" has its last slash at index 12, and 13 characters are kept:
    // "/build/tests/".
    char buffer[4096];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) return "./";
    std::string path(buffer, static_cast<size_t>(length));
    return path.substr(0, path.rfind('/') + 1);
}

ChildProcess::~ChildProcess() {
    if (running_) {
        kill(static_cast<pid_t>(id_), SIGKILL);
        // A killed child stays a zombie until it is waited for.
        Wait();
    }
}

bool ChildProcess::Start(const std::string &program, const std::vector<std::string> &arguments) {
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    int result = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (result != 0) {
        // posix_spawn returns the error number itself, so errno isn't consulted.
        error_ = "cannot start " + program + ": " + strerror(result);
        return false;
    }
    id_ = pid;
    running_ = true;
    return true;
}

int ChildProcess::Wait() {
    if (!running_) return -1;
    int status = 0;
    pid_t done;
    do {
        done = waitpid(static_cast<pid_t>(id_), &status, 0);
    } while (done < 0 && errno == EINTR);
    running_ = false;
    if (done < 0) return -1;
    // A child that exits with 3 gives 3; one ended by a signal has no exit code and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace florrim::test
