// quibModifyFile under a file-size limit (RLIMIT_FSIZE): a write or append cut short is reported and leaves the old
// file as it was.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <florrim/abi.h>

#include "tests/support/module_fixture.h"
#include "tests/support/recording_host.h"
#include "tests/support/scratch.h"

namespace florrim::test {
namespace {

// Both tests expect exactly this one report when the limit stops the write.
const Report kNotWritten{"The file could not be written due to an unknown error.",
                         "Make sure the location is correct and try again."};

// What one child run gave back. The result and reports count only while error is empty, so each
// test asserts on error first.
struct Outcome {
    uint32_t result = 0;
    std::vector<Report> reports;
    std::string error; // why the child could not tell
};

// A pipe may take fewer bytes than offered, so the loop resumes after the part already taken.
// Empty input succeeds without a write.
bool WriteAll(int fd, const std::string &bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Appends a four-byte length and then the bytes, so "abc" takes seven. The length is in native
// byte order, which suits a forked child and its parent.
void PutText(std::string &out, const std::string &text) {
    const uint32_t size = static_cast<uint32_t>(text.size());
    out.append(reinterpret_cast<const char *>(&size), sizeof size);
    out += text;
}

// Reads one text written by PutText and moves at past it. At must not exceed in.size(), or the
// unsigned subtraction would wrap; each advance follows a check that keeps this true. After a
// false return, at may already be past the length.
bool TakeText(const std::string &in, std::size_t &at, std::string &text) {
    uint32_t size = 0;
    if (in.size() - at < sizeof size) return false;
    std::copy_n(in.data() + at, sizeof size, reinterpret_cast<char *>(&size));
    at += sizeof size;
    if (in.size() - at < size) return false;
    text.assign(in, at, size);
    at += size;
    return true;
}

// Runs the tag in a child process whose files may grow to at most limit
// bytes, with SIGXFSZ ignored so that a write beyond the limit fails with
// EFBIG instead of ending the process. The child sends back the result and the
// reports through a pipe; the limit never touches this process.
Outcome RunUnderFileSizeLimit(RecordingHost &host, rlim_t limit) {
    Outcome outcome;
    int channel[2];
    if (pipe(channel) != 0) {
        outcome.error = "no pipe";
        return outcome;
    }
    const pid_t child = fork();
    if (child < 0) {
        outcome.error = "no fork";
        return outcome;
    }
    if (child == 0) {
        close(channel[0]);
        signal(SIGXFSZ, SIG_IGN);
        // Sets the soft and hard limits together. The change dies with the child, so a later run
        // can still ask for RLIM_INFINITY.
        const rlimit small{limit, limit};
        if (setrlimit(RLIMIT_FSIZE, &small) != 0) _exit(2);
        const uint32_t result = host.RunTag("quibModifyFile");
        std::string message(reinterpret_cast<const char *>(&result), sizeof result);
        // The tag ran on the child's copy of host, so the parent's host never sees these reports
        // and they must travel as bytes.
        for (const Report &report : host.Reports()) {
            PutText(message, report.message);
            PutText(message, report.suggestion);
        }
        // _exit skips the exit handlers and stdio buffers inherited from the test process. The
        // file-size limit doesn't apply to pipes, so the message may be longer than it.
        _exit(WriteAll(channel[1], message) ? 0 : 3);
    }
    // The parent must drop its own write end, or read would never reach end of file.
    close(channel[1]);
    std::string received;
    char block[4096];
    // Drain the pipe before waiting: a child blocked on a full pipe could not exit, and waitpid
    // would hang.
    for (ssize_t n; (n = read(channel[0], block, sizeof block)) > 0;)
        received.append(block, n);
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        outcome.error = "the child did not finish normally, status " + std::to_string(status);
        return outcome;
    }
    if (received.size() < sizeof outcome.result) {
        outcome.error = "the child sent nothing";
        return outcome;
    }
    std::copy_n(received.data(), sizeof outcome.result, reinterpret_cast<char *>(&outcome.result));
    std::size_t at = sizeof outcome.result;
    Report report;
    // With no reports, only the four result bytes arrived and the loop doesn't run.
    while (at < received.size()) {
        if (!TakeText(received, at, report.message) || !TakeText(received, at, report.suggestion)) {
            outcome.error = "a report came back cut short";
            break;
        }
        outcome.reports.push_back(report);
    }
    return outcome;
}

class WriteLimitTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.IsReady());
        ASSERT_EQ(host.Initialise(), 0u);
        file = scratch.Join("target.txt");
        // Ten lines of 12 bytes and ninety of 13 make 1290 bytes, below the tests' limit of 4096,
        // while the 65536-byte body is far above it.
        for (int i = 0; i < 100; ++i)
            oldContents += "old line " + std::to_string(i) + "\r\n";
        ASSERT_TRUE(WriteFileBytes(file, oldContents));
        host.SetParameters({{"fileLocation", file}, {"appendCRLF", "no"}});
        host.SetBody(std::string(64 * 1024, 'n'));
    }

    RecordingHost host;
    ScratchFolder scratch;
    std::string file;
    std::string oldContents;
};

TEST_F(WriteLimitTest, WriteBeyondTheLimitKeepsTheOldFile) {
    host.SetParameter("mode", "write");
    const Outcome outcome = RunUnderFileSizeLimit(host, 4096);
    ASSERT_EQ(outcome.error, "");
    EXPECT_EQ(Code(outcome.result), "QUnk");
    EXPECT_EQ(outcome.reports, std::vector<Report>{kNotWritten});
    EXPECT_EQ(ReadFileBytes(file), oldContents);
    EXPECT_EQ(NamesIn(scratch.Path()), std::vector<std::string>{"target.txt"}); // no temporary left

    // The same request without the limit goes through.
    const Outcome free = RunUnderFileSizeLimit(host, RLIM_INFINITY);
    ASSERT_EQ(free.error, "");
    EXPECT_EQ(Code(free.result), "0");
    EXPECT_EQ(ReadFileBytes(file), std::string(64 * 1024, 'n'));
}

TEST_F(WriteLimitTest, AppendBeyondTheLimitIsAFailure) {
    host.SetParameter("mode", "append");
    // After the 1290 old bytes, only 2806 of the body's bytes fit under the limit.
    const Outcome outcome = RunUnderFileSizeLimit(host, 4096);
    ASSERT_EQ(outcome.error, "");
    EXPECT_EQ(Code(outcome.result), "QUnk");
    EXPECT_EQ(outcome.reports, std::vector<Report>{kNotWritten});
    // All or nothing: what did fit is cut off again.
    EXPECT_EQ(ReadFileBytes(file), oldContents);
    EXPECT_EQ(NamesIn(scratch.Path()), std::vector<std::string>{"target.txt"});

    // Succeeding with the same request ties the earlier failure to the limit. The exact contents
    // also show that nothing of the failed append remained.
    const Outcome free = RunUnderFileSizeLimit(host, RLIM_INFINITY);
    ASSERT_EQ(free.error, "");
    EXPECT_EQ(Code(free.result), "0");
    EXPECT_EQ(ReadFileBytes(file), oldContents + std::string(64 * 1024, 'n'));
}

} // namespace
} // namespace florrim::test
