// Running a program from a test with its standard output and error captured byte for byte.
//
//   ProgramRun run = RunProgram(FLORRIM_HOST_PROGRAM, {"render", page}, scratchNative);
//   ASSERT_TRUE(run.started) << run.error;
//   EXPECT_EQ(run.status, 0);
//   EXPECT_EQ(run.out, expectedPage);
//
// The two streams go to files in captureFolder (a native path of an existing
// folder) and are read back when the program has ended; the files are removed
// again. Paths and arguments are in the operating system's own form
// (NativeFromWindowsForm in scratch.h turns a scratch path into it); a test
// under Wine runs the Windows program directly, inside the same Wine.
#ifndef FLORRIM_TESTS_SUPPORT_RUN_PROGRAM_H
#define FLORRIM_TESTS_SUPPORT_RUN_PROGRAM_H

#include <string>
#include <vector>

namespace florrim::test {

struct ProgramRun {
    bool started = false;
    int status = -1; // the exit status; -1 when the program did not end normally
    std::string out;
    std::string err;
    std::string error; // why it could not be started
};

ProgramRun RunProgram(const std::string &program, const std::vector<std::string> &arguments,
                      const std::string &captureFolder);

} // namespace florrim::test

#endif // FLORRIM_TESTS_SUPPORT_RUN_PROGRAM_H
