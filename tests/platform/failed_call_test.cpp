// FlorrimDescribeLastFailedCallA and FlorrimForgetLastFailedCall: the line that names the last failed system call.
#include <cerrno>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/win32api.h"
#include "tests/platform/platform_test.h"
#include "tests/support/scratch.h"

namespace florrim::test {
namespace {

TEST(DescribeLastFailedCall, NamesTheCallTheReasonAndThePathAndLeavesTheLastError) {
    ScratchFolder scratch;
    ASSERT_TRUE(scratch.IsReady());
    ASSERT_EQ(GetFileAttributesA(scratch.Join("missing.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    const DWORD error = GetLastError();
    char line[512];
    const DWORD length = FlorrimDescribeLastFailedCallA(line, sizeof line);
    EXPECT_EQ(GetLastError(), error);
    EXPECT_EQ(length, std::strlen(line));
#ifdef _WIN32
    // The Win32 functions are the system's own: there is no call of ours to name.
    EXPECT_EQ(length, 0u);
#else
    const std::string text = line;
    EXPECT_NE(text.find("missing.txt\": "), std::string::npos) << text;
    EXPECT_NE(text.find(std::strerror(ENOENT)), std::string::npos) << text;
    EXPECT_NE(text.find("(errno " + std::to_string(ENOENT) + ")"), std::string::npos) << text;
    // Cut short to fit, and still terminated.
    char small[8];
    EXPECT_EQ(FlorrimDescribeLastFailedCallA(small, sizeof small), sizeof small - 1);
    EXPECT_EQ(std::string(small), text.substr(0, sizeof small - 1));
#endif
    EXPECT_EQ(FlorrimDescribeLastFailedCallA(nullptr, 0), 0u);

    // Forgotten: no line until a call fails again, and the last error is left as it was.
    SetLastError(ERROR_ACCESS_DENIED);
    FlorrimForgetLastFailedCall();
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(FlorrimDescribeLastFailedCallA(line, sizeof line), 0u);
    EXPECT_STREQ(line, "");
}

} // namespace
} // namespace florrim::test
