// A second process holding a file open (florrim_platform_holder), for the tag tests that meet a file in use.
#ifndef FLORRIM_TESTS_SUPPORT_HOLDER_PROCESS_H
#define FLORRIM_TESTS_SUPPORT_HOLDER_PROCESS_H

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/module_fixture.h"
#include "tests/support/scratch.h"

namespace florrim::test {

// Opens `file` with ACCESS and SHARE as florrim_platform_holder reads them, and holds it until released.
class OtherProcess {
public:
    OtherProcess(const ScratchFolder &scratch, const std::string &file, const char *access, const char *share)
        : report_(scratch.Join("holder-report.txt")), release_(scratch.Join("holder-release.txt")) {
        started_ = child_.Start(ProgramFolder() + "florrim_platform_holder" + kExecutableSuffix,
                                {file, access, share, report_, release_});
    }
    ~OtherProcess() { Release(); }

    std::string Answer() {
        if (!started_) return "not started: " + child_.Error();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            const std::optional<std::string> answer = ReadFileBytes(report_);
            if (answer && !answer->empty() && answer->back() == '\n') return answer->substr(0, answer->size() - 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return "no answer";
    }

    void Release() {
        if (!started_ || released_) return;
        released_ = true;
        WriteFileBytes(release_, "");
        child_.Wait();
    }

private:
    std::string report_, release_;
    ChildProcess child_;
    bool started_ = false, released_ = false;
};

} // namespace florrim::test

#endif
