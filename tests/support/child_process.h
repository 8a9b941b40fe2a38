// Starting another program from a test and waiting for it: for tests that need a second process.
//
//   ChildProcess child;
//   ASSERT_TRUE(child.Start(ProgramFolder() + "/helper" + kExecutableSuffix, {"a", "b"}))
//       << child.Error();
//   ... talk to it through files in a scratch folder ...
//   EXPECT_EQ(child.Wait(), 0);
//
// The destructor ends a child that is still running.
#ifndef FLORRIM_TESTS_SUPPORT_CHILD_PROCESS_H
#define FLORRIM_TESTS_SUPPORT_CHILD_PROCESS_H

#include <string>
#include <vector>

namespace florrim::test {

// ".exe" on Windows, "" elsewhere.
extern const char *const kExecutableSuffix;

// The folder that holds the running test program, in the operating system's
// own form, with '/' after it ready for a file name (Windows accepts '/').
std::string ProgramFolder();

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // Starts `program` with `arguments` (passed each as one argument, quoted as
    // the system needs). False with Error() set when it cannot be started.
    bool Start(const std::string &program, const std::vector<std::string> &arguments);
    // Waits for the child to end; its exit status, or -1 when it did not exit normally.
    int Wait();
    const std::string &Error() const { return error_; }

private:
    bool running_ = false;
    long long id_ = 0; // the process id, or the process handle's value on Windows
    std::string error_;
};

} // namespace florrim::test

#endif // FLORRIM_TESTS_SUPPORT_CHILD_PROCESS_H
