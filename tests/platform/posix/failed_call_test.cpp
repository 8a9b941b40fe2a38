// The per-thread record of the last failed system call: which call, its errno, its path.
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/posix/beneath.h"
#include "platform/posix/errors.h"
#include "platform/win32api.h"
#include "tests/platform/platform_test.h"
#include "tests/support/scratch.h"

namespace florrim::test {
namespace {

using florrim::posix::FailedCall;
using florrim::posix::LastFailedCall;

bool EndsWith(const std::string &text, const std::string &end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Each failing operation, with and without a confinement root: the record
// names a call, the errno behind the Win32 code and the path that call was
// given (beneath a root, the last name under its folder descriptor).
TEST(FailedCallRecord, NamesTheCallItsErrnoAndItsPath) {
    for (const bool confined : {false, true}) {
        SCOPED_TRACE(confined ? "confined" : "unconfined");
        ScratchFolder scratch;
        ASSERT_TRUE(scratch.IsReady());
        ASSERT_TRUE(MakeFolder(scratch.Join("full")));
        ASSERT_TRUE(WriteFileBytes(scratch.Join("full\\kept.txt"), "kept"));
        if (confined) {
            ASSERT_TRUE(florrim::posix::SetConfinementRoot(NativeFromWindowsForm(scratch.Path()).c_str()));
        }
        struct Case {
            const char *what;
            std::function<bool()> fails;
            int error;
            const char *pathEnd;
        } cases[] = {
            {"a missing file opened",
             [&] {
                 return CreateFileA(scratch.Join("missing.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr) == INVALID_HANDLE_VALUE;
             },
             ENOENT, "missing.txt"},
            {"a folder that is not empty removed",
             [&] { return RemoveDirectoryA(scratch.Join("full").c_str()) == FALSE; }, ENOTEMPTY, "full"},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            ASSERT_TRUE(c.fails());
            const FailedCall &call = LastFailedCall();
            ASSERT_NE(call.name, nullptr);
            EXPECT_EQ(call.error, c.error) << call.name << ": " << std::strerror(call.error);
            EXPECT_TRUE(EndsWith(call.path, c.pathEnd)) << call.name << " " << call.path;
            // A success afterwards leaves the record as it was.
            const std::string name = call.name;
            EXPECT_NE(GetFileAttributesA(scratch.Path().c_str()), INVALID_FILE_ATTRIBUTES);
            EXPECT_EQ(LastFailedCall().name, name);
        }
        florrim::posix::SetConfinementRoot(nullptr);
    }
}

TEST(FailedCallRecord, EachThreadKeepsItsOwn) {
    ScratchFolder scratch;
    ASSERT_TRUE(scratch.IsReady());
    ASSERT_EQ(GetFileAttributesA(scratch.Join("here.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    const std::string here = LastFailedCall().path;
    ASSERT_TRUE(EndsWith(here, "here.txt")) << here;
    std::string there;
    std::thread other([&] {
        EXPECT_EQ(LastFailedCall().name, nullptr) << "a new thread's record is empty";
        EXPECT_EQ(GetFileAttributesA(scratch.Join("there.txt").c_str()), INVALID_FILE_ATTRIBUTES);
        there = LastFailedCall().path;
    });
    other.join();
    EXPECT_TRUE(EndsWith(there, "there.txt")) << there;
    EXPECT_EQ(LastFailedCall().path, here);
}

} // namespace
} // namespace florrim::test
