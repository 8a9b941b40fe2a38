// A large folder's search, whose entries are looked up ahead on several threads: the same entries, facts and errors.
#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/posix/lookahead.h"
#include "platform/posix/syscalls.h"
#include "platform/win32api.h"
#include "tests/platform/platform_test.h"
#include "tests/support/scratch.h"

namespace florrim::test {
namespace {

using florrim::posix::DefaultSystemCalls;
using florrim::posix::kLookAheadBatch;
using florrim::posix::kLookAheadThreshold;
using florrim::posix::SystemCallOverride;
using florrim::posix::SystemCalls;
using florrim::posix::SystemCallTable;

// More than a batch, so that a search looks up a second batch ahead too.
const size_t kEntries = kLookAheadBatch + kLookAheadThreshold / 2;

std::string Numbered(size_t i) {
    char name[32];
    snprintf(name, sizeof name, "entry-%05zu", i);
    return name;
}

// Every entry a search of the folder gives, in its order, and the error it ends with.
struct Listing {
    std::vector<WIN32_FIND_DATAA> entries;
    long error = 0;
};

Listing ListAll(const std::string &folder) {
    Listing listing;
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) {
        listing.error = LastError();
        return listing;
    }
    do {
        listing.entries.push_back(data);
    } while (FindNextFileA(search, &data));
    listing.error = LastError();
    FindClose(search);
    return listing;
}

void ExpectSameFacts(const WIN32_FIND_DATAA &listed, const WIN32_FIND_DATAA &alone) {
    EXPECT_STREQ(listed.cFileName, alone.cFileName);
    EXPECT_EQ(listed.dwFileAttributes, alone.dwFileAttributes);
    EXPECT_EQ(listed.dwReserved0, alone.dwReserved0);
    EXPECT_EQ(listed.nFileSizeHigh, alone.nFileSizeHigh);
    EXPECT_EQ(listed.nFileSizeLow, alone.nFileSizeLow);
    EXPECT_EQ(Ticks(listed.ftCreationTime), Ticks(alone.ftCreationTime));
    EXPECT_EQ(Ticks(listed.ftLastWriteTime), Ticks(alone.ftLastWriteTime));
    // Following a link to its target reads the link, which moves its own access time.
    if ((listed.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        EXPECT_EQ(Ticks(listed.ftLastAccessTime), Ticks(alone.ftLastAccessTime));
    }
}

class LookAhead : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.IsReady());
        folder = scratch.Join("large");
        ASSERT_TRUE(MakeFolder(folder)) << LastHelperError();
        for (size_t i = 0; i < kEntries; ++i) {
            ASSERT_TRUE(WriteFileBytes(scratch.Join("large\\" + Numbered(i)), std::string(i % 97, 'x')))
                << LastHelperError();
        }
    }
    ScratchFolder scratch;
    std::string folder;
};

// Each entry of the large listing against a search of its name alone, which
// looks it up on the calling thread: folders, links (to a folder, to a file,
// to nothing), a read-only file and a hidden one among the files.
TEST_F(LookAhead, GivesTheFactsOfEachEntryLookedUpAlone) {
    const std::string posixFolder = NativeFromWindowsForm(folder);
    ASSERT_TRUE(MakeFolder(scratch.Join("large\\sub"))) << LastHelperError();
    ASSERT_EQ(symlink("sub", (posixFolder + "/to-folder").c_str()), 0) << strerror(errno);
    ASSERT_EQ(symlink(Numbered(3).c_str(), (posixFolder + "/to-file").c_str()), 0) << strerror(errno);
    ASSERT_EQ(symlink("missing", (posixFolder + "/to-nothing").c_str()), 0) << strerror(errno);
    ASSERT_EQ(chmod((posixFolder + "/" + Numbered(5)).c_str(), 0444), 0) << strerror(errno);
    ASSERT_TRUE(WriteFileBytes(scratch.Join("large\\.hidden"), "h")) << LastHelperError();

    const Listing listing = ListAll(folder);
    EXPECT_EQ(listing.error, ERROR_NO_MORE_FILES);
    // The dot entries, the files, the folder, three links and the hidden file.
    ASSERT_EQ(listing.entries.size(), 2 + kEntries + 1 + 3 + 1);
    for (const WIN32_FIND_DATAA &listed : listing.entries) {
        const std::string name = listed.cFileName;
        if (name == "." || name == "..") continue;
        SCOPED_TRACE(name);
        ExpectSameFacts(listed, FindOne(folder + "\\" + name));
    }
}

// Which lookups the replacement below fails, by name, and with what; it may
// be called on several threads at once, so it only reads these.
struct Injected {
    std::string name;
    int error;
};
std::vector<Injected> injected;

int StatxFailingSome(int dirFd, const char *name, int flags, unsigned int mask, struct statx *status) {
    for (const Injected &each : injected) {
        if (each.name == name) {
            errno = each.error;
            return -1;
        }
    }
    return DefaultSystemCalls().statx(dirFd, name, flags, mask, status);
}

// Entries that vanish are passed over wherever they are; the first failure in
// the listing's order ends it, whichever thread met a failure first, in the
// first batch or a later one.
TEST_F(LookAhead, PassesOverVanishedEntriesAndStopsAtTheFirstFailureInOrder) {
    struct Case {
        const char *what;
        std::vector<Injected> faults;
        size_t listedFiles; // files given before the search ends
        long error;
    } cases[] = {
        {"vanished only",
         {{Numbered(10), ENOENT}, {Numbered(kEntries - 1), ENOENT}},
         kEntries - 2,
         ERROR_NO_MORE_FILES},
        {"first batch",
         {{Numbered(kLookAheadBatch - 100), EIO}, {Numbered(7), ENOENT}, {Numbered(4000), EACCES}},
         4000 - 1,
         ERROR_ACCESS_DENIED},
        {"later batch",
         {{Numbered(kEntries - 5), EACCES}, {Numbered(kLookAheadBatch + 10), EIO}},
         kLookAheadBatch + 10,
         ERROR_IO_DEVICE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        injected = c.faults;
        Listing listing;
        {
            SystemCallOverride<decltype(SystemCallTable::statx)> failing(&SystemCalls().statx, StatxFailingSome);
            listing = ListAll(folder);
        }
        injected.clear();
        EXPECT_EQ(listing.error, c.error);
        ASSERT_EQ(listing.entries.size(), 2 + c.listedFiles);
        // The files come in order, the failing and vanished ones left out.
        size_t next = 0;
        for (size_t i = 2; i < listing.entries.size(); ++i, ++next) {
            for (bool skipped = true; skipped;) {
                skipped = false;
                for (const Injected &each : c.faults)
                    skipped = skipped || (each.error == ENOENT && each.name == Numbered(next));
                if (skipped) ++next;
            }
            ASSERT_STREQ(listing.entries[i].cFileName, Numbered(next).c_str());
        }
    }
}

} // namespace
} // namespace florrim::test
