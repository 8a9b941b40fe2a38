// A second process for the platform tests: opens a file as asked, says how that went, and holds it until told to let
// go.
//
//   florrim_platform_holder PATH ACCESS SHARE REPORT RELEASE
//
// ACCESS is any of r, w and d (delete), SHARE any of r, w and d, or none. The answer ("ok" or "error N",
// then a line feed) is written to the file REPORT; the file stays open until
// the file RELEASE exists (or two minutes have passed), then it is closed.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/win32api.h"
#include "tests/support/scratch.h"

int main(int argc, char **argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s PATH ACCESS SHARE REPORT RELEASE\n", argv[0]);
        return 2;
    }
    std::string access = argv[2];
    std::string share = argv[3];
    DWORD desired = (access.find('r') != std::string::npos ? GENERIC_READ : 0) |
                    (access.find('w') != std::string::npos ? GENERIC_WRITE : 0) |
                    (access.find('d') != std::string::npos ? DELETE : 0);
    DWORD shareMode = (share.find('r') != std::string::npos ? FILE_SHARE_READ : 0) |
                      (share.find('w') != std::string::npos ? FILE_SHARE_WRITE : 0) |
                      (share.find('d') != std::string::npos ? FILE_SHARE_DELETE : 0);
    HANDLE file = CreateFileA(argv[1], desired, shareMode, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    std::string answer = file != INVALID_HANDLE_VALUE ? "ok\n" : "error " + std::to_string(GetLastError()) + "\n";
    if (!florrim::test::WriteFileBytes(argv[4], answer)) return 3;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!florrim::test::PathExists(argv[5]) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    return 0;
}
