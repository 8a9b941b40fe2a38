// Helpers for tests that run on POSIX only: special files, the current folder, the write mode's temporaries.
#ifndef FLORRIM_TESTS_SUPPORT_POSIX_POSIX_HELPERS_H
#define FLORRIM_TESTS_SUPPORT_POSIX_POSIX_HELPERS_H

#include <string>

namespace florrim::test {

// Makes a FIFO at a Windows-form path (see scratch.h).
bool MakeFifo(const std::string &path);

// Whether a folder entry's name is one of the write mode's temporaries: ".~" and 16 hexadecimal digits.
bool IsTemporaryName(const std::string &name);

// Moves the times of the entry at a Windows-form path an hour back (a link's own), as if it had lain
// there that long.
bool Age(const std::string &path);

// Makes a Windows-form path's folder the current one for the object's lifetime.
class ScopedCurrentFolder {
public:
    explicit ScopedCurrentFolder(const std::string &path);
    ~ScopedCurrentFolder();
    ScopedCurrentFolder(const ScopedCurrentFolder &) = delete;
    ScopedCurrentFolder &operator=(const ScopedCurrentFolder &) = delete;
    bool ok() const { return ok_; }

private:
    std::string previous_;
    bool ok_ = false;
};

} // namespace florrim::test

#endif // FLORRIM_TESTS_SUPPORT_POSIX_POSIX_HELPERS_H
