// Tests of the quibGetFileInfo tag through the built module: sizes and units, kinds, existence, date and time tags,
// reports.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/recording_host.h"
#include "tests/support/scratch.h"

namespace florrim::test {
namespace {

using Parameters = std::vector<std::pair<std::string, std::string>>;

// Runs the quibGetFileInfo tag on real files in a scratch folder, with a RecordingHost in the part
// of the host. A test passes parameters through Info or Answer and compares the result code,
// output and reports; Asked then shows which host operations the tag used on the way. The expected
// texts are literals, so they fix the tag's exact wording, letter case and attribute order.
const Report kInvalidInfo = {"The value specified in the &quot;info&quot; parameter is invalid.",
                             "Make sure that the value is one of the supported types of information."};

// The zone the dates are read in, for the failure messages.
std::string ZoneName() {
    const char *zone = std::getenv("TZ");
    return zone == nullptr ? "(TZ not set)" : zone;
}

// googletest builds a new fixture for each test, so every test starts with its own folder and
// host, and changes to files or host settings do not carry over. Inside a test they do carry over,
// from one table case to the next.
class GetFileInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so the bodies can rely on the
        // host and the files.
        ASSERT_TRUE(scratch.IsReady());
        ASSERT_EQ(host.Initialise(), 0u);
        file = scratch.Join("big.bin");
        folder = scratch.Join("sub");
        // Hidden here means a name that starts with a dot; no file attribute is set.
        hiddenFolder = scratch.Join(".hidden");
        hiddenFile = scratch.Join(".dotfile");
        // Only the path is built; nothing is ever created there.
        missing = scratch.Join("missing.txt");
        // The size is chosen to show rounding: 1500000 / 1024 is 1464.8 and 1500000 / 1048576 is
        // 1.4, so 1464 and 1 are right only if fractions are cut off.
        ASSERT_TRUE(WriteFileBytes(file, std::string(1500000, 'x'))) << LastHelperError();
        ASSERT_TRUE(MakeFolder(folder)) << LastHelperError();
        ASSERT_TRUE(MakeFolder(hiddenFolder)) << LastHelperError();
        ASSERT_TRUE(WriteFileBytes(hiddenFile, "x")) << LastHelperError();
    }

    // Hands back the result code without judging it, which the refusal tests need; Answer is the
    // form for calls that must succeed.
    uint32_t Info(Parameters parameters) {
        host.SetParameters(std::move(parameters));
        return host.RunTag("quibGetFileInfo");
    }

    // The answer for one item; the tag must succeed and report nothing.
    std::string Answer(const std::string &location, const std::string &info, Parameters more = {}) {
        // The extra parameters follow info and fileLocation in the order given, which matters
        // because the tag passes formatting parameters on in the host's order.
        Parameters parameters = {{"info", info}, {"fileLocation", location}};
        for (auto &p : more)
            parameters.push_back(std::move(p));
        const uint32_t result = Info(std::move(parameters));
        // EXPECT and not ASSERT, since ASSERT can return only from a void function. After a
        // failure the output is still returned and compared.
        EXPECT_EQ(result, 0u);
        EXPECT_TRUE(host.Reports().empty());
        return host.Output();
    }

    // With an empty name any call of the operation counts; otherwise its first input must equal
    // the name exactly, letter case included.
    bool Asked(uint32_t operation, const std::string &name = std::string()) const {
        for (const Call &call : host.CallsOf(operation)) {
            if (name.empty() || call.firstInput == name) return true;
        }
        return false;
    }

    // Declared before host, so it is destroyed after it: the folder is removed only once the host
    // is gone.
    ScratchFolder scratch;
    RecordingHost host;
    std::string file, folder, hiddenFolder, hiddenFile, missing;
};

// The kind of information and the unit words are matched without regard to letter case. Of the
// longer spellings, "mega" is a unit word but "megabyte" is not.
TEST_F(GetFileInfoTest, SizeInUnits) {
    struct Case {
        std::string info;
        std::optional<std::string> units;
        std::string expected;
    } cases[] = {
        {"SIZE", std::nullopt, "1500000"},
        {"Size", std::nullopt, "1500000"},
        {"size", std::nullopt, "1500000"},
        {"size", "b", "1500000"},
        {"size", "BYTES", "1500000"},
        {"size", "K", "1464"},
        {"size", "k", "1464"},
        {"size", "Kilobytes", "1464"},
        {"size", "mega", "1"},
        {"size", "M", "1"},
        {"size", "G", "0"},
        {"size", "terabytes", "0"},
        // Anything that is not one of the words means bytes.
        {"size", "kb", "1500000"},
        {"size", "", "1500000"},
        {"size", "megabyte", "1500000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.info + " units=" + c.units.value_or("(none)"));
        Parameters more;
        // A case without units leaves the parameter out altogether, which is a different input
        // from the empty text in the table.
        if (c.units) more.emplace_back("units", *c.units);
        EXPECT_EQ(Answer(file, c.info, more), c.expected);
    }
}

// A size beyond 32 bits is answered exactly, in every unit.
TEST_F(GetFileInfoTest, SizeBeyondFourGigabytes) {
    // The size is above 4294967296, so a tag that kept only 32 bits would answer 705032704.
    // Fractions are cut off here too: 5000000000 / 1024 is 4882812.5 and gives 4882812, and in G
    // the 4.66 gives 4.
    const std::string sparse = scratch.Join("sparse.bin");
    ASSERT_TRUE(MakeSparseFile(sparse, 5000000000ull)) << LastHelperError();
    struct Case {
        std::optional<std::string> units;
        std::string expected;
    } cases[] = {
        {std::nullopt, "5000000000"}, {"K", "4882812"}, {"M", "4768"}, {"G", "4"}, {"T", "0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.units.value_or("(none)"));
        Parameters more;
        if (c.units) more.emplace_back("units", *c.units);
        EXPECT_EQ(Answer(sparse, "size", more), c.expected);
    }
}

// units="auto": bytes under 1 K, one decimal below ten of a unit, whole from
// ten, half rounded up, and a size that rounds to 1024 of a unit in the next.
TEST_F(GetFileInfoTest, SizeInAutoUnits) {
    struct Case {
        std::uint64_t size;
        std::string units, expected;
    } cases[] = {
        {0, "auto", "0 B"},
        {1023, "AUTO", "1023 B"},
        {1024, "auto", "1.0 K"},
        {2458, "Auto", "2.4 K"},                    // 2.400 K
        {2509, "auto", "2.5 K"},                    // 2.450 K, half up
        {10188, "auto", "9.9 K"},                   // 9.949 K
        {10189, "auto", "10 K"},                    // 9.950 K: ten and more are whole
        {12 * 1048576ull + 524287, "auto", "12 M"}, // 12.4999 M
        {12 * 1048576ull + 524288, "auto", "13 M"}, // 12.5 M
        {1048575, "auto", "1.0 M"},                 // 1023.999 K rounds to 1024 K
        {5000000000ull, "auto", "4.7 G"},           // beyond 32 bits
        {1ull << 40, "auto", "1.0 T"},
        {(1ull << 40) * 15, "auto", "15 T"},
        {1500000, "autos", "1500000"}, // any other word still means bytes
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " units=" + c.units);
        const std::string sized = scratch.Join("sized.bin");
        ASSERT_TRUE(MakeSparseFile(sized, c.size)) << LastHelperError();
        EXPECT_EQ(Answer(sized, "size", {{"units", c.units}}), c.expected);
        EXPECT_TRUE(host.Reports().empty());
    }
    // A folder has no size of its own.
    EXPECT_EQ(Answer(folder, "size", {{"units", "auto"}}), "0 B");
}

// A size of 0 does not tell a folder from a missing item, so each location is asked for all three
// kinds. The last two cases differ in what is missing: the file alone, or its parent folder too.
TEST_F(GetFileInfoTest, KindAndExistence) {
    struct Case {
        std::string location;
        std::string size, isAFolder, exists;
    } cases[] = {
        {file, "1500000", "False", "True"},
        {folder, "0", "True", "True"},
        {folder + "\\", "0", "True", "True"},
        // A hidden folder is not offered as a folder, though it exists.
        {hiddenFolder, "0", "False", "True"},
        {hiddenFile, "1", "False", "True"},
        {missing, "0", "False", "False"},
        {scratch.Join("missing\\deeper.txt"), "0", "False", "False"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.location);
        EXPECT_EQ(Answer(c.location, "size"), c.size);
        EXPECT_EQ(Answer(c.location, "IsAFolder"), c.isAFolder);
        EXPECT_EQ(Answer(c.location, "isafolder"), c.isAFolder);
        EXPECT_EQ(Answer(c.location, "Exists"), c.exists);
        EXPECT_EQ(Answer(c.location, "EXISTS"), c.exists);
    }
}

// Without a location (or with an empty one) the tag describes the page's own
// path, used as the host gives it: nothing is converted.
TEST_F(GetFileInfoTest, PagePathWithoutLocation) {
    host.SetPagePath(file);
    for (const Parameters &parameters :
         {Parameters{{"info", "size"}}, Parameters{{"info", "size"}, {"fileLocation", ""}}}) {
        // The trace shows 1 when the location is left out and 2 when it is given but empty.
        SCOPED_TRACE(parameters.size());
        EXPECT_EQ(Info(parameters), 0u);
        EXPECT_EQ(host.Output(), "1500000");
        EXPECT_TRUE(Asked(QUIB_OP_GET_PAGE_PATH));
        EXPECT_FALSE(Asked(QUIB_OP_RESOLVE_LOCATION));
    }
    // A host that gives no page path leaves nothing to describe.
    host.ClearPagePath();
    // Without any path the tag still succeeds and answers as for a missing item, with False and 0,
    // not with an error.
    EXPECT_EQ(Info({{"info", "Exists"}}), 0u);
    EXPECT_EQ(host.Output(), "False");
    EXPECT_EQ(Info({{"info", "size"}}), 0u);
    EXPECT_EQ(host.Output(), "0");
}

TEST_F(GetFileInfoTest, ConvertedPathIsDescribed) {
    // A local copy, because a lambda cannot capture the member file by itself; the resolver then
    // holds its own string.
    const std::string target = file;
    // Only this one location can be converted, so the size of big.bin in the answer shows that the
    // tag described the path it got from the resolver.
    host.SetResolver([target](const std::string &location) -> std::optional<std::string> {
        if (location == "/files/big.bin") return target;
        return std::nullopt;
    });
    EXPECT_EQ(Answer("/files/big.bin", "size"), "1500000");
    EXPECT_FALSE(Asked(QUIB_OP_GET_PAGE_PATH));
}

// The cases use Info, as Answer would fail on any result other than 0. The two cases with refused
// locations expect no report: there the result code alone carries the refusal.
TEST_F(GetFileInfoTest, Refusals) {
    struct Case {
        Parameters parameters;
        bool refuseLocations;
        uint32_t result;
        std::vector<Report> reports;
    } cases[] = {
        {{{"info", "fileSize"}, {"fileLocation", file}}, false, QUIB_RESULT_INVALID_PARAMETER, {kInvalidInfo}},
        {{{"info", ""}, {"fileLocation", file}}, false, QUIB_RESULT_INVALID_PARAMETER, {kInvalidInfo}},
        {{{"fileLocation", file}},
         false,
         QUIB_RESULT_MISSING_PARAMETER,
         {{"An &lt;quibGetFileInfo&gt; tag was found but it is missing its &quot;info&quot; parameter.",
           "Check the &lt;quibGetFileInfo&gt; tag to see if the &quot;info&quot; parameter is missing or "
           "misspelled."}}},
        // The location is converted before info is judged.
        {{{"info", "fileSize"}, {"fileLocation", file}}, true, QUIB_RESULT_NOT_AUTHORISED, {}},
        {{{"info", "size"}, {"fileLocation", file}}, true, QUIB_RESULT_NOT_AUTHORISED, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.parameters[0].first + "=" + c.parameters[0].second +
                     (c.refuseLocations ? " (locations refused)" : ""));
        // One host serves all cases, so each sets how locations are treated and does not inherit
        // it from the case before.
        if (c.refuseLocations)
            host.RefuseLocations();
        else
            host.SetResolver(nullptr);
        EXPECT_EQ(Info(c.parameters), c.result);
        // A refused tag leaves the page untouched: nothing may have been written before the
        // refusal.
        EXPECT_EQ(host.Output(), "");
        EXPECT_EQ(host.Reports(), c.reports);
    }
}

// units is read only for a size, the formatting parameters only for dates and times.
TEST_F(GetFileInfoTest, ReadsOnlyTheParametersItNeeds) {
    // Both extras are present in every call, so a parameter that is not asked for was left unread
    // by choice and not because it was missing.
    const Parameters extra = {{"units", "K"}, {"format", "%Y"}};
    Answer(file, "Exists", extra);
    EXPECT_FALSE(Asked(QUIB_OP_GET_TAG_PARAMETER, "units"));
    EXPECT_FALSE(Asked(QUIB_OP_GET_TAG_PARAMETER_AT));
    Answer(file, "size", extra);
    EXPECT_TRUE(Asked(QUIB_OP_GET_TAG_PARAMETER, "units"));
    EXPECT_FALSE(Asked(QUIB_OP_GET_TAG_PARAMETER_AT));
    // Here units must count as not asked for, although the size call before it did ask: the check
    // relies on the host's record covering only the latest run.
    Answer(file, "creationDate", extra);
    EXPECT_FALSE(Asked(QUIB_OP_GET_TAG_PARAMETER, "units"));
    EXPECT_TRUE(Asked(QUIB_OP_GET_TAG_PARAMETER_AT));
}

// A last-modified time set in local time reads back as the same local time,
// summer or winter, whatever the season the test runs in.
TEST_F(GetFileInfoTest, LastModifiedLocalTime) {
    // One date lies in June and one in December, so where the zone has summer time they need
    // different offsets. Applying today's offset to both would put one of them an hour out. The
    // second case also has one-digit parts, which must be padded: 7:05:09 becomes 070509.
    struct Case {
        LocalTime when;
        std::string value;
    } cases[] = {
        {{2002, 6, 21, 18, 13, 44}, "20020621181344"},
        {{2002, 12, 21, 7, 5, 9}, "20021221070509"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value + " in zone " + ZoneName());
        ASSERT_TRUE(SetModificationTime(file, c.when)) << LastHelperError();
        EXPECT_EQ(Answer(file, "lastModifiedDate"), "<quibDate value=\"" + c.value + "\">");
        // The time tag carries the same 14 digits as the date tag, date included; only the tag
        // name differs.
        EXPECT_EQ(Answer(file, "LASTMODIFIEDTIME"), "<quibTime value=\"" + c.value + "\">");
        EXPECT_EQ(Answer(file, "lastModifiedDate", {{"format", "%d %B %Y"}}),
                  "<quibDate value=\"" + c.value + "\" format=\"%d %B %Y\">");
    }
}

TEST_F(GetFileInfoTest, DateAndTimeTagsCarryTheFormattingParameters) {
    ASSERT_TRUE(SetModificationTime(file, {2002, 6, 21, 18, 13, 44})) << LastHelperError();
    const std::string value = "value=\"20020621181344\"";
    // passed is the text expected between the value and the closing bracket. In the last case five
    // of nine parameters go through: names match in any letter case but only as a whole, so
    // gmtoffset is passed on and formats is not.
    struct Case {
        Parameters parameters;
        std::string passed;
    } cases[] = {
        {{{"info", "lastModifiedDate"}, {"fileLocation", file}}, ""},
        {{{"info", "lastModifiedDate"}, {"fileLocation", file}, {"FORMAT", "%Y"}, {"gmtOffset", "+0100"}},
         " FORMAT=\"%Y\" gmtOffset=\"+0100\""},
        // The host's order, every occurrence, names and values as given and
        // unescaped; other parameters are not passed on.
        {{{"Html", "yes"},
          {"info", "lastModifiedDate"},
          {"units", "K"},
          {"format", "<b>&amp;"},
          {"fileLocation", file},
          {"TEXT", ""},
          {"format", "again"},
          {"formats", "x"},
          {"gmtoffset", "-5"}},
         " Html=\"yes\" format=\"<b>&amp;\" TEXT=\"\" format=\"again\" gmtoffset=\"-5\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.passed);
        EXPECT_EQ(Info(c.parameters), 0u);
        EXPECT_EQ(host.Output(), "<quibDate " + value + c.passed + ">");
    }
}

// A folder answers its creation time for both kinds; an item without a
// readable time gives the defined value of 1 January 1601.
TEST_F(GetFileInfoTest, FolderAndMissingItemDates) {
    // The folder gets an old last-write time, so a tag that used it would answer 20020621181344
    // for lastModifiedDate and not match the creation date below.
    ASSERT_TRUE(SetModificationTime(folder, {2002, 6, 21, 18, 13, 44})) << LastHelperError();
    const std::string created = Answer(folder, "creationDate");
    // 17 characters up to the opening quote, 14 digits and 2 closing characters make 33. The check
    // is fatal because the substr calls below need a string of at least that shape.
    ASSERT_EQ(created.size(), 33u) << created; // the 14 digits between the quotes
    EXPECT_EQ(created.substr(0, 17), "<quibDate value=\"") << created;
    EXPECT_EQ(Answer(folder, "lastModifiedDate"), created);
    // Position 9 is just past "<quibDate", so the rest, with the same digits, must follow
    // "<quibTime" unchanged.
    EXPECT_EQ(Answer(folder, "creationTime"), "<quibTime" + created.substr(9));

    for (const char *info : {"creationDate", "lastModifiedDate"}) {
        SCOPED_TRACE(info);
        // 1 January 1601 is where Windows file times start counting, so this is what a time of
        // zero looks like.
        EXPECT_EQ(Answer(missing, info), "<quibDate value=\"16010101000000\">");
    }
    // The formatting parameters are passed on even when the item has no time of its own.
    EXPECT_EQ(Answer(missing, "creationTime", {{"text", "t"}}), "<quibTime value=\"16010101000000\" text=\"t\">");
}

} // namespace
} // namespace florrim::test
