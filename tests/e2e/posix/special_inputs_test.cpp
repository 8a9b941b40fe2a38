// florrim-host on POSIX: FIFOs and devices in place of its files, and a file-size limit.
#include "tests/e2e/site_fixture.h"
#include "tests/support/posix/posix_helpers.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace florrim::test {
namespace {

// Puts FIFOs and devices where florrim-host expects its module, page or preferences, and runs it
// under a file-size limit. The first test uses the fixture's ordinary Host() runs and looks for a
// refusal that names the kind of file. The second needs HostUnderFileSizeLimit(), which forks so
// that the limit binds the child and not the test program. There, standard output is discarded and
// standard error goes through a file in the scratch folder.
class SpecialInputsTest : public SiteTest {
protected:
    // florrim-host in a child process whose files may grow to `limit` bytes.
    // The exit status, or -1 when a signal ended it.
    int HostUnderFileSizeLimit(rlim_t limit, std::vector<std::string> arguments, std::string *err) {
        const std::string errPath = Native(scratch.Join("limited.err"));
        // The pointers borrow from program and arguments, so neither may change or go away before
        // execv.
        std::vector<char *> argv;
        std::string program = FLORRIM_HOST_PROGRAM;
        argv.push_back(&program[0]);
        for (std::string &argument : arguments)
            argv.push_back(&argument[0]);
        argv.push_back(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            const struct rlimit fileSize = {limit, limit};
            int out = open("/dev/null", O_WRONLY);
            int errors = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            // _exit skips the exit handlers and buffered output copied from the test program. 120
            // marks a failed setup and 121 a failed execv, apart from the status 1 the test
            // expects.
            if (setrlimit(RLIMIT_FSIZE, &fileSize) != 0 || out < 0 || errors < 0) _exit(120);
            dup2(out, 1);
            dup2(errors, 2);
            execv(argv[0], argv.data());
            _exit(121);
        }
        int status = 0;
        // A signal can interrupt the wait; giving up then would leave status at 0, which reads as
        // a clean exit.
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        *err = ReadFileBytes(scratch.Join("limited.err")).value_or("");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST_F(SpecialInputsTest, AFifoOrADeviceInPlaceOfAFileIsRefusedWithoutWaiting) {
    // Opening a FIFO for reading normally blocks until a writer comes, and none ever does here.
    ASSERT_TRUE(MakeFifo(scratch.Join("fifo"))) << LastHelperError();
    Write(InSite("index.html"), "page");

    ProgramRun module = Host(
        {"render", "--module", Native(scratch.Join("fifo")), "--state", Native(state), Native(InSite("index.html"))});
    EXPECT_EQ(module.status, 2);
    EXPECT_NE(module.err.find("it is a FIFO"), std::string::npos) << module.err;

    ProgramRun page = Host({"render", "--site", Native(site), "--state", Native(state), Native(scratch.Join("fifo"))});
    EXPECT_EQ(page.status, 2);
    EXPECT_NE(page.err.find("cannot read the page"), std::string::npos) << page.err;
    EXPECT_NE(page.err.find("FIFO"), std::string::npos) << page.err;

    ASSERT_TRUE(MakeFolder(state));
    ASSERT_TRUE(MakeFolder(JoinPath(state, "regions")));
    struct Case {
        const char *what;
        bool fifo;
        const char *expected;
    } cases[] = {{"FIFO", true, "is a FIFO"}, {"/dev/zero", false, "is a character device"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string prefs = JoinPath(state, "regions\\default.prefs");
        if (c.fifo) {
            ASSERT_TRUE(MakeFifo(prefs)) << LastHelperError();
        } else {
            // The name is a link, so the host has to judge what it leads to; reading /dev/zero
            // would never reach an end.
            ASSERT_TRUE(MakeSymbolicLink(prefs, "/dev/zero", false)) << LastHelperError();
        }
        ProgramRun render =
            Host({"render", "--site", Native(site), "--state", Native(state), Native(InSite("index.html"))});
        EXPECT_EQ(render.status, 2);
        EXPECT_NE(render.err.find(c.expected), std::string::npos) << render.err;
        EXPECT_EQ(render.out, "");
        ProgramRun show = Host({"prefs", "show", "--state", Native(state)});
        EXPECT_EQ(show.status, 2);
        EXPECT_NE(show.err.find(c.expected), std::string::npos) << show.err;
        // Frees the name for the next case; for the link, only the link goes, not the device.
        ASSERT_EQ(unlink(Native(prefs).c_str()), 0);
    }
}

TEST_F(SpecialInputsTest, AFileSizeLimitFailsTheTagInsteadOfKillingTheHost) {
    // Under the limit of 65536 the old 10000 bytes fit, but append would need 110000 and write
    // 100000, so both modes cross it.
    const std::string old(10000, 'o');
    const std::string body(100000, 'b');
    struct Case {
        const char *mode;
    } cases[] = {{"append"}, {"write"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        Write(InSite("big.txt"), old);
        Write(InSite("index.html"), std::string("before <quibModifyFile fileLocation=\"big.txt\" mode=\"") + c.mode +
                                        "\">" + body + "</quibModifyFile> after");
        std::string err;
        const int status = HostUnderFileSizeLimit(
            65536, {"render", "--site", Native(site), "--state", Native(state), Native(InSite("index.html"))}, &err);
        // A status of -1 would mean that the signal for an oversized file had ended the host.
        EXPECT_EQ(status, 1) << err;
        EXPECT_NE(err.find("<quibModifyFile> failed"), std::string::npos) << err;
        // Only write has to keep the old contents whole; what append leaves is not checked.
        if (std::string(c.mode) == "write") {
            EXPECT_EQ(ReadFileBytes(InSite("big.txt")), old);
        }
    }
}

} // namespace
} // namespace florrim::test
