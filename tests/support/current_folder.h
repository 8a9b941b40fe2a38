// Making a folder the process's current one for a while, on every platform the tests run on.
#ifndef FLORRIM_TESTS_SUPPORT_CURRENT_FOLDER_H
#define FLORRIM_TESTS_SUPPORT_CURRENT_FOLDER_H

#include <string>

namespace florrim::test {

// Makes a Windows-form path's folder the current one for the object's
// lifetime, through the operating system directly; ok() says whether it did.
class CurrentFolderFor {
public:
    explicit CurrentFolderFor(const std::string &path);
    ~CurrentFolderFor();
    CurrentFolderFor(const CurrentFolderFor &) = delete;
    CurrentFolderFor &operator=(const CurrentFolderFor &) = delete;
    bool ok() const { return ok_; }

private:
    std::string previous_;
    bool ok_ = false;
};

} // namespace florrim::test

#endif // FLORRIM_TESTS_SUPPORT_CURRENT_FOLDER_H
