// Tests of the quibListFolder tag through the built module: selection, delimiter and quoting, the count variable,
// refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/recording_host.h"
#include "tests/support/scratch.h"

namespace florrim::test {
namespace {

using Parameters = std::vector<std::pair<std::string, std::string>>;

// The names of a listing, sorted: the platform's order is not promised (it
// differs between file systems and under Wine).
std::vector<std::string> SortedNames(const std::string &output, const std::string &delimiter) {
    std::vector<std::string> names;
    if (output.empty()) return names;
    for (std::string::size_type start = 0;;) {
        const std::string::size_type end = output.find(delimiter, start);
        names.push_back(output.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + delimiter.size();
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string Joined(const std::vector<std::string> &names) {
    std::string text;
    for (const std::string &name : names)
        text += "[" + name + "]";
    return text;
}

class ListFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.IsReady());
        ASSERT_EQ(host.Initialise(), 0u);
    }

    // Runs the tag on `folder` with the parameters (folderLocation added last).
    uint32_t List(const std::string &folder, Parameters parameters) {
        parameters.emplace_back("folderLocation", folder);
        host.SetParameters(std::move(parameters));
        return host.RunTag("quibListFolder");
    }

    // The value the last request gave the page variable, or nothing when it set none.
    std::optional<std::string> VariableSet(const std::string &name) const {
        std::optional<std::string> value;
        for (const Call &call : host.CallsOf(QUIB_OP_SET_PAGE_VARIABLE)) {
            if (call.firstInput == name) value = call.secondInput;
        }
        return value;
    }

    ScratchFolder scratch;
    RecordingHost host;
};

// Entries whose names begin with a dot are hidden on every platform the
// tests run on (POSIX layer, Wine); they must never be listed.
TEST_F(ListFolderTest, FiltersChooseKindsAndExtensions) {
    for (const char *file : {"a.TXT", "b.txt", "c.doc", ".hidden.txt", ".hidden"}) {
        ASSERT_TRUE(WriteFileBytes(scratch.Join(file), "x")) << LastHelperError();
    }
    for (const char *folder : {"d.txt", "e", ".secret.txt", ".secret"}) {
        ASSERT_TRUE(MakeFolder(scratch.Join(folder))) << LastHelperError();
    }
    struct Case {
        std::vector<std::string> filters;
        std::vector<std::string> expected;
    } cases[] = {
        {{}, {"a.TXT", "b.txt", "c.doc", "d.txt", "e"}},
        // The extension filter applies to folders too, and ignores case.
        {{"*.txt"}, {"a.TXT", "b.txt", "d.txt"}},
        {{"files", "*.txt"}, {"a.TXT", "b.txt"}},
        {{"*.TXT", "FOLDERS"}, {"d.txt"}},
        {{"Files"}, {"a.TXT", "b.txt", "c.doc"}},
        {{"folders"}, {"d.txt", "e"}},
        {{"files", "Folders"}, {"a.TXT", "b.txt", "c.doc", "d.txt", "e"}},
        {{"*.doc", "*.txt"}, {"a.TXT", "b.txt", "c.doc", "d.txt"}},
        // The pattern is literal after the star: *.* wants names ending in ".*".
        {{"*.*"}, {}},
        {{"*.xt"}, {}},
        // Values that are neither kinds nor patterns are ignored.
        {{"txt", "file", "paths", ".txt"}, {"a.TXT", "b.txt", "c.doc", "d.txt", "e"}},
    };
    for (const Case &c : cases) {
        Parameters parameters;
        std::string trace;
        for (const std::string &filter : c.filters) {
            parameters.emplace_back("filter", filter);
            trace += filter + " ";
        }
        SCOPED_TRACE("filters: " + trace);
        ASSERT_EQ(List(scratch.Path(), parameters), 0u);
        EXPECT_EQ(Joined(SortedNames(host.Output(), ",")), Joined(c.expected));
        EXPECT_EQ(VariableSet("listFolderResult_length"), std::to_string(c.expected.size()));
        EXPECT_TRUE(host.Reports().empty());
    }
}

TEST_F(ListFolderTest, OnlyHiddenEntriesListNothing) {
    ASSERT_TRUE(WriteFileBytes(scratch.Join(".profile"), "x")) << LastHelperError();
    ASSERT_TRUE(MakeFolder(scratch.Join(".cache"))) << LastHelperError();
    for (const Parameters &parameters : {Parameters{}, Parameters{{"filter", "files"}, {"filter", "folders"}}}) {
        SCOPED_TRACE(parameters.size());
        ASSERT_EQ(List(scratch.Path(), parameters), 0u);
        EXPECT_EQ(host.Output(), "");
        EXPECT_EQ(VariableSet("listFolderResult_length"), "0");
    }
}

TEST_F(ListFolderTest, QuotesOnlyInNamesMode) {
    ASSERT_TRUE(WriteFileBytes(scratch.Join("a"), "")) << LastHelperError();
    ASSERT_TRUE(WriteFileBytes(scratch.Join("b"), "")) << LastHelperError();
    struct Case {
        Parameters parameters;
        bool quoted;
        bool asksForQuoteResult;
    } cases[] = {
        {{{"quoteResult", "true"}}, true, true},
        {{{"quoteResult", "YES"}, {"mode", "NAMES"}}, true, true},
        {{{"mode", "names"}, {"quoteResult", "1"}}, true, true},
        {{{"quoteResult", "no"}}, false, true},
        {{{"quoteResult", ""}}, false, true},
        {{}, false, true},
        // Any other mode lists the same names and never quotes them.
        {{{"mode", "paths"}, {"quoteResult", "true"}}, false, false},
        {{{"mode", ""}, {"quoteResult", "true"}}, false, false},
    };
    for (const Case &c : cases) {
        std::string trace;
        for (const auto &p : c.parameters)
            trace += p.first + "=" + p.second + " ";
        SCOPED_TRACE(trace);
        ASSERT_EQ(List(scratch.Path(), c.parameters), 0u);
        const std::vector<std::string> expected =
            c.quoted ? std::vector<std::string>{"\"a\"", "\"b\""} : std::vector<std::string>{"a", "b"};
        EXPECT_EQ(Joined(SortedNames(host.Output(), ",")), Joined(expected));
        bool askedForQuoteResult = false;
        for (const Call &call : host.CallsOf(QUIB_OP_GET_TAG_PARAMETER)) {
            if (call.firstInput == "quoteResult") askedForQuoteResult = true;
        }
        EXPECT_EQ(askedForQuoteResult, c.asksForQuoteResult);
    }
}

TEST_F(ListFolderTest, DelimiterEscapesAreDecoded) {
    ASSERT_TRUE(WriteFileBytes(scratch.Join("a"), "")) << LastHelperError();
    ASSERT_TRUE(WriteFileBytes(scratch.Join("b"), "")) << LastHelperError();
    struct Case {
        std::string delimiter;
        std::string between;
    } cases[] = {
        {"\\n", "\n"},
        {"\\r\\n", "\r\n"},
        {"\\t", "\t"},
        {"\\v", "\v"},
        {"\\\\", "\\"},
        {"", ""},
        {"; ", "; "},
        // A lone double quote would be confused with the quotes around names.
        {"\"", ","},
        {"\"\"", "\"\""},
        // Unknown escapes, a backslash at the end and numeric escapes stay as written.
        {"\\q", "\\q"},
        {"\\", "\\"},
        {"\\044", "\\044"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("delimiter: " + c.delimiter);
        ASSERT_EQ(List(scratch.Path(), {{"delimiter", c.delimiter}}), 0u);
        const std::string output = host.Output();
        EXPECT_TRUE(output == "a" + c.between + "b" || output == "b" + c.between + "a") << output;
    }
}

TEST_F(ListFolderTest, CountGoesToTheNamedVariable) {
    for (const char *file : {"a", "b", "c"})
        ASSERT_TRUE(WriteFileBytes(scratch.Join(file), "")) << LastHelperError();
    ASSERT_EQ(List(scratch.Path(), {{"resultVariableName", "files"}}), 0u);
    EXPECT_EQ(host.CallsOf(QUIB_OP_SET_PAGE_VARIABLE).size(), 1u);
    EXPECT_EQ(VariableSet("files_length"), "3");
    EXPECT_EQ(host.PageVariable("files_length"), "3");
    EXPECT_FALSE(host.PageVariable("listFolderResult_length").has_value());
}

TEST_F(ListFolderTest, EmptyFolderSetsZero) {
    ASSERT_EQ(List(scratch.Path(), {}), 0u);
    EXPECT_EQ(host.Output(), "");
    EXPECT_EQ(VariableSet("listFolderResult_length"), "0");
}

// Parameters are fetched in a fixed order, every filter occurrence until the
// host has none, and the location is converted exactly as fetched.
TEST_F(ListFolderTest, FetchOrder) {
    ASSERT_EQ(List(scratch.Path(), {{"filter", "files"}, {"filter", "*.txt"}, {"resultVariableName", "r"}}), 0u);
    std::vector<std::string> asked;
    for (const Call &call : host.Calls()) {
        if (call.status == QUIB_STATUS_BUFFER_TOO_SMALL) continue; // a long value is asked for twice
        if (call.operation == QUIB_OP_GET_TAG_PARAMETER) {
            asked.push_back(call.firstInput + (call.a5Value ? "#" + std::to_string(*call.a5Value) : ""));
        } else if (call.operation == QUIB_OP_RESOLVE_LOCATION) {
            asked.push_back("QRCP " + call.firstInput);
        } else if (call.operation == QUIB_OP_SET_PAGE_VARIABLE) {
            asked.push_back("QSPV " + call.firstInput);
        }
    }
    const std::vector<std::string> expected = {
        "mode#0",
        "quoteResult#0",
        "filter#0",
        "filter#1",
        "filter#2",
        "delimiter#0",
        // The opt-in parameters are asked for too; absent, they change nothing.
        "pattern#0",
        "sort#0",
        "order#0",
        "output#0",
        "details#0",
        "recurse#0",
        "folderLocation#0",
        "QRCP " + scratch.Path(),
        "resultVariableName#0",
        "QSPV r_length",
    };
    EXPECT_EQ(asked, expected);
}

// When there is nothing to list the tag writes nothing, sets no variable and reports nothing.
TEST_F(ListFolderTest, LocationThatIsNoFolder) {
    const std::string file = scratch.Join("a.txt");
    ASSERT_TRUE(WriteFileBytes(file, "x")) << LastHelperError();
    for (const std::string &location :
         {file, scratch.Join("missing"), scratch.Join("missing\\deeper"), std::string(), scratch.Join("*")}) {
        SCOPED_TRACE(location);
        EXPECT_EQ(List(location, {}), 0u);
        EXPECT_EQ(host.Output(), "");
        EXPECT_TRUE(host.CallsOf(QUIB_OP_SET_PAGE_VARIABLE).empty());
        EXPECT_TRUE(host.Reports().empty());
    }
}

TEST_F(ListFolderTest, RefusedConversion) {
    ASSERT_TRUE(WriteFileBytes(scratch.Join("a"), "")) << LastHelperError();
    host.RefuseLocations();
    EXPECT_EQ(List(scratch.Path(), {}), QUIB_RESULT_NOT_AUTHORISED);
    EXPECT_EQ(host.Output(), "");
    EXPECT_TRUE(host.CallsOf(QUIB_OP_SET_PAGE_VARIABLE).empty());
    EXPECT_TRUE(host.Reports().empty());
}

// The folder listed is the converted path, not the location as written.
TEST_F(ListFolderTest, ListsTheConvertedPath) {
    ASSERT_TRUE(WriteFileBytes(scratch.Join("only"), "")) << LastHelperError();
    const std::string folder = scratch.Path();
    host.SetResolver([folder](const std::string &location) -> std::optional<std::string> {
        if (location == "/site/files") return folder;
        return std::nullopt;
    });
    EXPECT_EQ(List("/site/files", {}), 0u);
    EXPECT_EQ(host.Output(), "only");
}

// Running out of host memory at any point gives the thrown-exception report
// and QUnk, never a crash or a block left behind.
TEST_F(ListFolderTest, MemoryRunningOutAtAnyStep) {
    for (const char *file : {"a.txt", "b.txt", "c.doc"}) {
        ASSERT_TRUE(WriteFileBytes(scratch.Join(file), "")) << LastHelperError();
    }
    const Parameters parameters = {{"filter", "*.txt"}, {"quoteResult", "yes"}, {"folderLocation", scratch.Path()}};
    bool completed = false;
    for (uint32_t k = 1; k < 1000 && !completed; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k));
        host.SetParameters(parameters);
        host.FailAllocation(k);
        const uint32_t result = host.RunTag("quibListFolder");
        host.ClearFaults();
        EXPECT_EQ(host.Memory().blocksOutstanding, 0u);
        if (host.Memory().failedAllocations == 0) {
            completed = true;
            EXPECT_EQ(result, 0u);
            EXPECT_EQ(Joined(SortedNames(host.Output(), ",")), Joined({"\"a.txt\"", "\"b.txt\""}));
            continue;
        }
        EXPECT_EQ(result, QUIB_RESULT_UNKNOWN_FAILURE);
        // The entry's own steps fail silently; inside the tag the guard reports once.
        ASSERT_LE(host.Reports().size(), 1u);
        for (const Report &report : host.Reports()) {
            EXPECT_EQ(report.message, "An unexpected error occurred due to a thrown exception.");
        }
    }
    EXPECT_TRUE(completed);
}

} // namespace
} // namespace florrim::test
