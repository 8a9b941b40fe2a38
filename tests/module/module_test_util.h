// The fixture and helpers shared by the module-boundary tests: a host per test, codes, the standard reports.
#ifndef FLORRIM_TESTS_MODULE_MODULE_TEST_UTIL_H
#define FLORRIM_TESTS_MODULE_MODULE_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <florrim/abi.h>

#include "tests/support/recording_host.h"

namespace florrim::test {

// The five tags in the order the module registers them.
inline const std::vector<std::string> kTagNames = {"quibGetFileInfo", "quibIncludeFile", "quibModifyFile",
                                                   "quibModifyFileSystem", "quibListFolder"};

// A result code as its four characters, 0 as "0", so that a failure names the code.
inline std::string CodeText(uint32_t result) {
    if (result == 0) return "0";
    return florrim::host::FourCCText(result);
}

inline Report ThrownExceptionReport() {
    return {"An unexpected error occurred due to a thrown exception.",
            "Contact the system administrator and report the problem."};
}

inline Report MissingParameterReport(const std::string &tag, const std::string &parameter) {
    return {"An &lt;" + tag + "&gt; tag was found but it is missing its &quot;" + parameter + "&quot; parameter.",
            "Check the &lt;" + tag + "&gt; tag to see if the &quot;" + parameter +
                "&quot; parameter is missing or misspelled."};
}

// Every test starts from a freshly initialised module and must end with every
// host block given back.
class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(host.Loaded());
        ASSERT_EQ(CodeText(host.Initialise()), "0");
    }
    void TearDown() override { EXPECT_EQ(host.BlocksOutstanding(), 0u) << "host blocks never given back"; }

    RecordingHost host;
};

} // namespace florrim::test

#endif
