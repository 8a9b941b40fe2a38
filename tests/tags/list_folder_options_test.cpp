// Tests of quibListFolder's opt-in parameters through the built module: sort and order, pattern, details, recurse,
// their invalid values.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/module_fixture.h"
#include "tests/support/recording_host.h"
#include "tests/support/scratch.h"

namespace florrim::test {
namespace {

using Parameters = std::vector<std::pair<std::string, std::string>>;

// Joins the parameters as name=value pairs, each followed by a space, so that a failing row of a
// table test can be told from the others. The row with sort "size" and order "desc" gives
// "sort=size order=desc ".
std::string Traced(const Parameters &parameters) {
    std::string trace;
    for (const auto &p : parameters)
        trace += p.first + "=" + p.second + " ";
    return trace;
}

// GoogleTest builds a new fixture for each test, so each starts with its own folder and host.
// Within one test the same host serves many runs, and the checks rely on Output, Reports and
// CallsOf describing the latest run alone.
class ListFolderOptionsTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test goes on without a folder
    // or with a module that did not initialise.
    void SetUp() override {
        ASSERT_TRUE(scratch.IsReady());
        ASSERT_EQ(host.Initialise(), 0u);
    }

    // The parameters are taken by value because folderLocation is added to them and the list is
    // then moved into the host; the caller's table row stays as it was. The raw result is
    // returned, and the tests turn it into text with Code.
    uint32_t List(const std::string &folder, Parameters parameters) {
        parameters.emplace_back("folderLocation", folder);
        host.SetParameters(std::move(parameters));
        return host.RunTag("quibListFolder");
    }

    // Names are relative to the scratch folder and use backslashes between levels. Without a date
    // the file keeps the time it was written. A failed ASSERT returns from this helper only, so
    // the test itself carries on after the failure is recorded.
    void File(const std::string &name, const std::string &bytes, std::optional<LocalTime> modified = std::nullopt) {
        ASSERT_TRUE(WriteFileBytes(scratch.Join(name), bytes)) << LastHelperError();
        if (modified) {
            ASSERT_TRUE(SetModificationTime(scratch.Join(name), *modified)) << LastHelperError();
        }
    }
    void Folder(const std::string &name) { ASSERT_TRUE(MakeFolder(scratch.Join(name))) << LastHelperError(); }

    // Declared before the host, so it is destroyed after it: the folder outlives the host that
    // lists it.
    ScratchFolder scratch;
    RecordingHost host;
};

// Ties go by name; descending reverses the whole order, ties included. The
// folder's date is its creation (now), as quibGetFileInfo shows a folder's date.
TEST_F(ListFolderOptionsTest, SortAndOrder) {
    // Sizes and dates are chosen so that the keys give different orders: by name A, b, c; by size
    // A (1 byte) before the tie of b and c (3 bytes each); by date b (2020), c (2021), A (2022).
    // The folder d counts as size 0 and is newer than the files, so it comes first by size and
    // last by date.
    File("b.txt", "bbb", LocalTime{2020, 3, 1, 12, 0, 0});
    File("A.txt", "a", LocalTime{2022, 3, 1, 12, 0, 0});
    File("c.txt", "ccc", LocalTime{2021, 3, 1, 12, 0, 0});
    Folder("d");
    struct Case {
        Parameters parameters;
        std::string expected;
    } cases[] = {
        {{{"sort", "name"}}, "A.txt,b.txt,c.txt,d"},
        {{{"sort", "NAME"}, {"order", "descending"}}, "d,c.txt,b.txt,A.txt"},
        {{{"order", "Descending"}}, "d,c.txt,b.txt,A.txt"},
        {{{"order", "ascending"}}, "A.txt,b.txt,c.txt,d"},
        {{{"sort", "size"}}, "d,A.txt,b.txt,c.txt"},
        {{{"sort", "size"}, {"order", "descending"}}, "c.txt,b.txt,A.txt,d"},
        {{{"sort", "modified"}}, "b.txt,c.txt,A.txt,d"},
        {{{"sort", "modified"}, {"order", "descending"}}, "d,A.txt,c.txt,b.txt"},
        {{{"sort", "kind"}}, "d,A.txt,b.txt,c.txt"},
        {{{"sort", "kind"}, {"order", "descending"}}, "c.txt,b.txt,A.txt,d"},
        // With the existing parameters: filter chooses first, the delimiter and quotes apply after sorting.
        {{{"sort", "modified"}, {"order", "descending"}, {"filter", "files"}}, "A.txt,c.txt,b.txt"},
        {{{"sort", "size"}, {"quoteResult", "yes"}, {"delimiter", "; "}, {"filter", "*.txt"}},
         "\"A.txt\"; \"b.txt\"; \"c.txt\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(Traced(c.parameters));
        ASSERT_EQ(Code(List(scratch.Path(), c.parameters)), "0");
        EXPECT_EQ(host.Output(), c.expected);
        // A listing that succeeds must not leave a report behind either.
        EXPECT_TRUE(host.Reports().empty());
    }
    // Creation times cannot be set portably: the order is only checked to hold every entry.
    ASSERT_EQ(Code(List(scratch.Path(), {{"sort", "created"}, {"resultVariableName", "r"}})), "0");
    // Three files and the folder d.
    EXPECT_EQ(host.PageVariable("r_length"), "4");
}

// Names are compared ignoring case with letters as capitals, so '_' sorts after
// every letter and '-' before; a shorter name before a longer one it begins;
// the differences may lie past long shared beginnings.
TEST_F(ListFolderOptionsTest, SortByNameComparesLettersAsCapitals) {
    // The character codes decide: '-' is 45, the capitals are 65 to 90 and '_' is 95. Compared as
    // small letters (97 to 122) instead, longprefix_W would come before longprefixA. The names are
    // written in an unsorted order, so that the expected line cannot come from the order of
    // creation.
    for (const char *name : {"longprefix_x", "LONGPREFIXb", "longprefix", "longprefixA", "longprefix-1", "longprefix_W",
                             "longprefi", "longprefixAb"}) {
        File(name, "");
    }
    ASSERT_EQ(Code(List(scratch.Path(), {{"sort", "name"}})), "0");
    EXPECT_EQ(host.Output(),
              "longprefi,longprefix,longprefix-1,longprefixA,longprefixAb,LONGPREFIXb,longprefix_W,longprefix_x");
    // With no two names equal when case is ignored, descending must be the exact reverse of the
    // line above.
    ASSERT_EQ(Code(List(scratch.Path(), {{"sort", "name"}, {"order", "descending"}})), "0");
    EXPECT_EQ(host.Output(),
              "longprefix_x,longprefix_W,LONGPREFIXb,longprefixAb,longprefixA,longprefix-1,longprefix,longprefi");
}

// Each row holds one value that must be refused, with the form it takes once escaped for the
// report. An empty value is invalid rather than treated as absent, and the row with two patterns
// shows that a valid first one does not excuse an empty second one.
TEST_F(ListFolderOptionsTest, InvalidValuesAreReported) {
    File("a.txt", "a");
    struct Case {
        Parameters parameters;
        std::string parameter;
        std::string escapedValue;
    } cases[] = {
        {{{"sort", "date"}}, "sort", "date"},
        {{{"sort", "name desc"}}, "sort", "name desc"},
        {{{"sort", ""}}, "sort", ""},
        {{{"sort", "<b>\"&"}}, "sort", "&lt;b&gt;&quot;&amp;"},
        {{{"order", "down"}}, "order", "down"},
        {{{"sort", "size"}, {"order", "desc"}}, "order", "desc"},
        {{{"details", "maybe"}}, "details", "maybe"},
        {{{"details", ""}}, "details", ""},
        {{{"recurse", "2"}}, "recurse", "2"},
        {{{"pattern", "*.txt"}, {"pattern", ""}}, "pattern", ""},
        {{{"output", "hidden"}}, "output", "hidden"},
        {{{"output", ""}}, "output", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(Traced(c.parameters));
        EXPECT_EQ(Code(List(scratch.Path(), c.parameters)), "QIPV");
        // A word choice lists its words; an empty pattern is no word choice.
        const std::map<std::string, std::string> words = {
            {"sort", "name, size, modified, created, kind"},
            {"order", "ascending, descending"},
            {"details", "yes, y, true, t, on, 1, no, n, false, f, off, 0"},
            {"recurse", "yes, y, true, t, on, 1, no, n, false, f, off, 0"},
            {"output", "names, none"}};
        // Only "pattern" is missing from the map, so its rows get the second wording, without a
        // list of words.
        const auto listed = words.find(c.parameter);
        const Report expected{"The value &quot;" + c.escapedValue + "&quot; is an invalid " + c.parameter + " value.",
                              listed != words.end()
                                  ? "Please set the &quot;" + c.parameter +
                                        "&quot; parameter to one of: " + listed->second + "."
                                  : "Please set the &quot;" + c.parameter + "&quot; parameter equal to a valid " +
                                        c.parameter + " value."};
        // Comparing the whole vector also proves that there is exactly one report. For sort "date"
        // its message reads: The value &quot;date&quot; is an invalid sort value.
        EXPECT_EQ(host.Reports(), std::vector<Report>{expected});
        EXPECT_EQ(host.Output(), "");
        // The refusal comes before anything is set, so a page never sees a count from a refused
        // request.
        EXPECT_TRUE(host.CallsOf(QUIB_OP_SET_PAGE_VARIABLE).empty());
    }
    // The words of yes and no are all accepted.
    for (const char *word : {"yes", "Y", "on", "1", "TRUE", "t", "no", "N", "off", "0", "false", "F"}) {
        SCOPED_TRACE(word);
        // The folder holds a single file and no folders, so neither recursion nor details can
        // change the line. The same output is therefore right for the words of yes and of no, and
        // only their acceptance is tested.
        EXPECT_EQ(Code(List(scratch.Path(), {{"details", word}, {"recurse", word}})), "0");
        EXPECT_EQ(host.Output(), "a.txt");
    }
}

// output="none" keeps the line out of the page and changes nothing else: the
// count and the details are set as with the line.
TEST_F(ListFolderOptionsTest, OutputNoneKeepsTheLineOut) {
    File("a.txt", "a");
    File("b.txt", "bb");
    Folder("c");
    struct Case {
        Parameters parameters;
        std::string expected, length;
    } cases[] = {
        {{{"output", "none"}}, "", "3"},
        {{{"output", "NONE"}, {"filter", "files"}}, "", "2"},
        {{{"output", "none"}, {"details", "yes"}, {"resultVariableName", "r"}}, "", "3"},
        {{{"output", "names"}, {"resultVariableName", "r"}}, "a.txt,b.txt,c", "3"},
        {{{"output", "Names"}, {"quoteResult", "yes"}}, "\"a.txt\",\"b.txt\",\"c\"", "3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(Traced(c.parameters));
        EXPECT_EQ(Code(List(scratch.Path(), c.parameters)), "0");
        EXPECT_EQ(host.Output(), c.expected);
        EXPECT_TRUE(host.Reports().empty());
        // Looks at the last parameter of the row only, so a row that names its variable must put
        // resultVariableName last, and no row may be empty. The folderLocation that List appends
        // goes to its own copy and does not disturb this.
        const bool named = c.parameters.back().first == "resultVariableName";
        EXPECT_EQ(host.PageVariable(named ? "r_length" : "listFolderResult_length"), c.length);
    }
    // The details of a listing kept out of the page are the same as shown.
    ASSERT_EQ(Code(List(scratch.Path(), {{"output", "none"}, {"details", "yes"}, {"resultVariableName", "d"}})), "0");
    EXPECT_EQ(host.PageVariable("d_2_name"), "b.txt");
    EXPECT_EQ(host.PageVariable("d_2_size"), "2");
    EXPECT_EQ(host.PageVariable("d_3_kind"), "folder");
}

// A star stands for any run of characters, an empty one included, and a question mark for exactly
// one; case is ignored. So "*a*b*b" takes aXbYb with its first star empty, and "r?x" takes Rax but
// not readme. Several patterns are alternatives: a name needs to match just one.
TEST_F(ListFolderOptionsTest, PatternsChooseNames) {
    for (const char *name : {"2026-01-a.txt", "2026-02-b.md", "2025-x.txt", "readme", "Rax", "aXbYb"})
        File(name, "");
    Folder("2026-folder");
    struct Case {
        std::vector<std::string> patterns;
        Parameters others;
        std::string expected;
    } cases[] = {
        {{"2026-*"}, {}, "2026-01-a.txt,2026-02-b.md,2026-folder"},
        {{"*.TXT"}, {}, "2025-x.txt,2026-01-a.txt"},
        {{"2026-*", "readme"}, {}, "2026-01-a.txt,2026-02-b.md,2026-folder,readme"},
        {{"20?5-x.*"}, {}, "2025-x.txt"},
        {{"R*"}, {}, "Rax,readme"},
        {{"r?x"}, {}, "Rax"},
        {{"*a*b*b"}, {}, "aXbYb"},
        {{"*"}, {{"filter", "folders"}}, "2026-folder"},
        {{"nothing*"}, {}, ""},
        // Combined with filter: an entry must pass both.
        {{"2026-*"}, {{"filter", "*.txt"}}, "2026-01-a.txt"},
        {{"2026-*"}, {{"filter", "files"}}, "2026-01-a.txt,2026-02-b.md"},
        {{"2026-*"}, {{"filter", "folders"}}, "2026-folder"},
    };
    for (const Case &c : cases) {
        Parameters parameters = c.others;
        // Several patterns are passed by repeating the parameter, not by joining them into one
        // value.
        for (const std::string &pattern : c.patterns)
            parameters.emplace_back("pattern", pattern);
        // Sorting makes the expected line independent of the order in which the platform gives the
        // entries.
        parameters.emplace_back("sort", "name");
        SCOPED_TRACE(Traced(parameters));
        ASSERT_EQ(Code(List(scratch.Path(), parameters)), "0");
        EXPECT_EQ(host.Output(), c.expected);
    }
}

TEST_F(ListFolderOptionsTest, DetailsGiveEachEntrysFacts) {
    File("old.txt", "12345", LocalTime{2002, 6, 21, 18, 13, 44});
    File("new.txt", "", LocalTime{2026, 1, 5, 7, 8, 9});
    Folder("sub");
    // More than 4294967295, the largest value of 32 bits: a size cut to 32 bits would read
    // 705032704. The file is sparse, so it need not take up that much room.
    ASSERT_TRUE(MakeSparseFile(scratch.Join("big.bin"), 5000000000ull)) << LastHelperError();
    // The sort fixes which number each entry gets: 1 is big.bin, 2 new.txt, 3 old.txt and 4 sub.
    ASSERT_EQ(Code(List(scratch.Path(), {{"details", "yes"}, {"sort", "name"}, {"resultVariableName", "posts"}})), "0");
    EXPECT_EQ(host.Output(), "big.bin,new.txt,old.txt,sub");
    EXPECT_EQ(host.PageVariable("posts_length"), "4");
    struct Expected {
        std::string n, name, kind, size;
    } expected[] = {
        {"1", "big.bin", "file", "5000000000"},
        {"2", "new.txt", "file", "0"},
        {"3", "old.txt", "file", "5"},
        {"4", "sub", "folder", "0"},
    };
    for (const Expected &e : expected) {
        SCOPED_TRACE(e.n);
        EXPECT_EQ(host.PageVariable("posts_" + e.n + "_name"), e.name);
        EXPECT_EQ(host.PageVariable("posts_" + e.n + "_kind"), e.kind);
        EXPECT_EQ(host.PageVariable("posts_" + e.n + "_size"), e.size);
        // The creation time cannot be chosen by the test, so for both dates only the form is
        // checked here: 14 digits, from the year down to the second. The exact modification times
        // of the two dated files follow below.
        for (const char *fact : {"_modified", "_created"}) {
            const std::optional<std::string> value = host.PageVariable("posts_" + e.n + fact);
            // Must be fatal, as the next lines read through the optional and that is undefined
            // when it is empty.
            ASSERT_TRUE(value.has_value()) << fact;
            EXPECT_EQ(value->size(), 14u) << *value;
            EXPECT_EQ(value->find_first_not_of("0123456789"), std::string::npos) << *value;
        }
    }
    // The local time as written, whatever the season, like quibGetFileInfo.
    EXPECT_EQ(host.PageVariable("posts_2_modified"), "20260105070809");
    EXPECT_EQ(host.PageVariable("posts_3_modified"), "20020621181344");
    // A folder's modification date is its creation date.
    EXPECT_EQ(host.PageVariable("posts_4_modified"), host.PageVariable("posts_4_created"));
    // The numbers run from 1 to the count, so with four entries neither 5 nor 0 may exist.
    EXPECT_FALSE(host.PageVariable("posts_5_name").has_value());
    EXPECT_FALSE(host.PageVariable("posts_0_name").has_value());
    // 1 + 5 per entry.
    EXPECT_EQ(host.CallsOf(QUIB_OP_SET_PAGE_VARIABLE).size(), 21u);
}

// Dates are worked out once per second and kept: times a multiple of 256
// seconds apart, and the same second met again, each read back as their own.
TEST_F(ListFolderOptionsTest, DetailsDatesOfManyFilesEachReadBackAsWritten) {
    // File b is 4 minutes 16 seconds, or 256 seconds, after a, and d is 512 seconds after it, so a
    // store of dates that told seconds apart by their low eight bits alone would mix them up. File
    // c repeats the second of a after b has come between.
    struct Case {
        const char *name;
        LocalTime modified;
        const char *expected;
    } cases[] = {
        {"a", {2020, 1, 1, 0, 0, 0}, "20200101000000"},   {"b", {2020, 1, 1, 0, 4, 16}, "20200101000416"},
        {"c", {2020, 1, 1, 0, 0, 0}, "20200101000000"},   {"d", {2020, 1, 1, 0, 8, 32}, "20200101000832"},
        {"e", {2020, 7, 1, 12, 30, 1}, "20200701123001"}, {"f", {1999, 12, 31, 23, 59, 59}, "19991231235959"},
    };
    for (const Case &c : cases)
        File(c.name, "", c.modified);
    ASSERT_EQ(Code(List(scratch.Path(), {{"details", "yes"}, {"sort", "name"}, {"resultVariableName", "d"}})), "0");
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        SCOPED_TRACE(cases[i].name);
        // The table is in name order, as is the listing, so row i is entry i + 1.
        const std::string n = std::to_string(i + 1);
        EXPECT_EQ(host.PageVariable("d_" + n + "_name"), cases[i].name);
        EXPECT_EQ(host.PageVariable("d_" + n + "_modified"), cases[i].expected);
    }
}

// Hidden entries and their trees are left out; a folder comes before its
// tree; a link is listed and not entered.
TEST_F(ListFolderOptionsTest, RecurseListsTheTree) {
    // Each folder is made before what goes into it. The files z.txt and q.txt have visible names,
    // so they would show up if a hidden folder were entered. The sizes 2, 1 and 0 of y.txt, x.txt
    // and top.txt give the order by size.
    Folder("a");
    Folder("a\\b");
    Folder("a\\.hidden");
    Folder(".h");
    File("a\\x.txt", "x");
    File("a\\b\\y.txt", "yy");
    File("a\\.hidden\\z.txt", "");
    File(".h\\q.txt", "");
    File("top.txt", "");
    struct Case {
        Parameters parameters;
        std::string expected;
    } cases[] = {
        {{{"sort", "name"}}, "a,a/b,a/b/y.txt,a/x.txt,top.txt"},
        {{{"filter", "files"}, {"sort", "name"}}, "a/b/y.txt,a/x.txt,top.txt"},
        {{{"filter", "folders"}, {"sort", "name"}, {"order", "descending"}}, "a/b,a"},
        // Patterns and extensions look at the entry's own name, not its path.
        {{{"pattern", "?.txt"}, {"sort", "name"}}, "a/b/y.txt,a/x.txt"},
        {{{"pattern", "a*"}, {"sort", "name"}}, "a"},
        {{{"sort", "size"}, {"filter", "files"}, {"order", "descending"}}, "a/b/y.txt,a/x.txt,top.txt"},
        {{{"quoteResult", "yes"}, {"delimiter", "\\n"}, {"filter", "files"}, {"sort", "name"}},
         "\"a/b/y.txt\"\n\"a/x.txt\"\n\"top.txt\""},
    };
    // Patterns and filters choose what is listed, not what is entered: "?.txt" rejects both a and
    // a/b, yet the files inside them are found. It leaves out top.txt, whose name has three
    // letters before the dot.
    for (const Case &c : cases) {
        Parameters parameters = c.parameters;
        parameters.emplace_back("recurse", "yes");
        SCOPED_TRACE(Traced(parameters));
        ASSERT_EQ(Code(List(scratch.Path(), parameters)), "0");
        EXPECT_EQ(host.Output(), c.expected);
    }

    // Unsorted, each folder precedes its own entries, whatever the platform's order of siblings.
    ASSERT_EQ(Code(List(scratch.Path(), {{"recurse", "yes"}})), "0");
    // A comma at both ends lets every entry be searched for as a whole, the first and last
    // included: ",a," cannot match the start of "a/b".
    const std::string output = "," + host.Output() + ",";
    EXPECT_LT(output.find(",a,"), output.find(",a/b,"));
    EXPECT_LT(output.find(",a/b,"), output.find(",a/b/y.txt,"));
    EXPECT_LT(output.find(",a,"), output.find(",a/x.txt,"));
    // The entries are a, a/b, a/b/y.txt, a/x.txt and top.txt. The count completes the order
    // checks, since find answers npos, the largest value, for an entry that is absent on the
    // right-hand side.
    EXPECT_EQ(host.PageVariable("listFolderResult_length"), "5");

    // Without recurse the tree is not looked into.
    ASSERT_EQ(Code(List(scratch.Path(), {{"sort", "name"}, {"recurse", "no"}})), "0");
    EXPECT_EQ(host.Output(), "a,top.txt");
}

// Whole paths are sorted: a sibling whose name sorts before '/' comes between
// a folder and the entries inside it.
TEST_F(ListFolderOptionsTest, RecurseSortsWholePaths) {
    // The codes of '-', '.' and '/' are 45, 46 and 47, so a-b and a.txt come before a/x, while a
    // itself comes first as the beginning of them all. By kind, the folder a leads and the files
    // follow by name, which gives the same line.
    Folder("a");
    File("a\\x", "");
    File("a-b", "");
    File("a.txt", "");
    File("b", "");
    struct Case {
        Parameters parameters;
        std::string expected;
    } cases[] = {
        {{{"sort", "name"}}, "a,a-b,a.txt,a/x,b"},
        {{{"sort", "name"}, {"order", "descending"}}, "b,a/x,a.txt,a-b,a"},
        {{{"sort", "kind"}}, "a,a-b,a.txt,a/x,b"},
    };
    for (const Case &c : cases) {
        Parameters parameters = c.parameters;
        parameters.emplace_back("recurse", "yes");
        SCOPED_TRACE(Traced(parameters));
        ASSERT_EQ(Code(List(scratch.Path(), parameters)), "0");
        EXPECT_EQ(host.Output(), c.expected);
    }
}

TEST_F(ListFolderOptionsTest, RecurseListsLinksWithoutEnteringThem) {
    Folder("real");
    File("real\\inside.txt", "");
    // Wine answers success to making a link without making one.
    if (!MakeSymbolicLink(scratch.Join("link"), "real", true) || !PathExists(scratch.Join("link"))) {
        // Skips the rest of the test; both the answer of the call and the presence of the link are
        // needed to go on.
        GTEST_SKIP() << "no symbolic links can be made here (Wine answers success without making one)";
    }
    ASSERT_EQ(Code(List(scratch.Path(), {{"recurse", "yes"}, {"sort", "name"}})), "0");
    // Entering the link would add link/inside.txt to this line.
    EXPECT_EQ(host.Output(), "link,real,real/inside.txt");
}

TEST_F(ListFolderOptionsTest, RecurseStopsBelowTheDepthLimit) {
    // 33 folder levels below the listed folder: one more than the walk enters.
    std::string path;
    for (int level = 0; level < 33; ++level) {
        // The first round adds no separator, so the paths are d, then d\d, and so on, each made
        // inside the one before.
        path += (level > 0 ? "\\" : "") + std::string("d");
        Folder(path);
    }
    EXPECT_EQ(Code(List(scratch.Path(), {{"recurse", "yes"}})), "QGen");
    EXPECT_EQ(host.Reports(),
              (std::vector<Report>{{"The folder could not be listed because its tree is more than 32 folders deep.",
                                    "List a folder further down the tree, or leave out the &quot;recurse&quot; "
                                    "parameter."}}));
    // The refusal is complete: neither the part of the tree already walked nor a count reaches the
    // page.
    EXPECT_EQ(host.Output(), "");
    EXPECT_TRUE(host.CallsOf(QUIB_OP_SET_PAGE_VARIABLE).empty());
    // One level less is listed in full.
    ASSERT_EQ(Code(List(scratch.Join("d"), {{"recurse", "yes"}})), "0");
    // Starting one folder further down leaves 32 levels, each holding one folder except the last,
    // which is empty, so the count equals the depth.
    EXPECT_EQ(host.PageVariable("listFolderResult_length"), "32");
}

TEST_F(ListFolderOptionsTest, MemoryRunningOutAtAnyStep) {
    Folder("a");
    File("a\\x.txt", "x");
    File("b.txt", "bb");
    // Recursion, details, sorting and a pattern are turned on together, so that the allocations of
    // all of them are among those made to fail. The location is given here because the run below
    // does not go through List.
    const Parameters parameters = {{"recurse", "yes"},      {"details", "yes"},   {"sort", "modified"},
                                   {"order", "descending"}, {"pattern", "*.txt"}, {"folderLocation", scratch.Path()}};
    SweepAllocationFailures(
        host, [] {},
        [&] {
            host.SetParameters(parameters);
            return host.RunTag("quibListFolder");
        },
        [&] {
            // The files are not given dates, so their order rests on the clock of the file system
            // and either one is accepted. The folder a does not match the pattern and is missing
            // from the line, but its file is still found.
            const std::string output = host.Output();
            EXPECT_TRUE(output == "a/x.txt,b.txt" || output == "b.txt,a/x.txt") << output;
        });
}

} // namespace
} // namespace florrim::test
