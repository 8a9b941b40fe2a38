// Region preference files: round trips, separate regions, refused names, no leftovers.
#include "host/preference_store.h"
#include "tests/support/scratch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace {

using florrim::host::PreferenceStore;
using namespace florrim::test;

// Exercises the load, change and save cycle of PreferenceStore on files in a scratch folder, then
// feeds it damaged or hand-written files through LoadBytes. Load comes first, since it names the
// state folder and region that a later Save writes to. The file format the tests rely on is one
// name, tab and value per line, with backslash escapes. The region name and switch word checks are
// static and touch no file.
TEST(PreferenceStore, SavedValuesComeBackInANewStore) {
    ScratchFolder scratch;
    const std::string state = NativeFromWindowsForm(scratch.Join("state"));
    PreferenceStore store;
    std::string error;
    ASSERT_TRUE(store.Load(state, "main", &error)) << error;
    EXPECT_TRUE(store.All().empty());
    store.Set("quibIncludeFile", "no");
    // Tab, backslash, line feed and CR all have a meaning in the file, so they must be escaped on
    // saving and restored on loading for this pair to come back.
    store.Set("odd\tname\\", "line\none\r");
    ASSERT_TRUE(store.Save(&error)) << error;
    // Set and removed again between two saves: the second file must match the store, without the
    // removed name.
    store.Set("quibListFolder", "no");
    store.Remove("quibListFolder");
    ASSERT_TRUE(store.Save(&error)) << error;

    PreferenceStore again;
    ASSERT_TRUE(again.Load(state, "main", &error)) << error;
    EXPECT_EQ(again.All(), store.All());
    EXPECT_EQ(again.Get("odd\tname\\"), "line\none\r");
    // Filling the store from the file does not count as a change.
    EXPECT_FALSE(again.Changed());

    PreferenceStore other;
    // A region that has no file yet loads as an empty one; it is not an error, and loading does
    // not create the file.
    ASSERT_TRUE(other.Load(state, "other", &error));
    EXPECT_TRUE(other.All().empty());
    // Only the region's file is left: no temporary file beside it.
    EXPECT_TRUE(PathExists(scratch.Join("state\\regions\\main.prefs")));
    EXPECT_FALSE(PathExists(scratch.Join("state\\regions\\other.prefs")));
}

TEST(PreferenceStore, RegionNamesThatAreNotPlainFileNamesAreRefused) {
    // Device names are refused on every system, so a state folder moves between systems unchanged.
    for (const char *name : {"", ".hidden", "../up", "a/b", "a\\b", "C:x", "a b", "CON", "con", "Aux", "nul.txt", "PRN",
                             "com1", "COM9", "lpt1", "LPT9.x", "Com3.prefs"}) {
        // "nul.txt" and "Com3.prefs" show that a device name is refused with an extension too, in
        // any letter case.
        SCOPED_TRACE(name);
        EXPECT_FALSE(PreferenceStore::IsValidRegionName(name));
    }
    for (const char *name :
         {"default", "intranet-2", "a.b_c", "com", "COM10", "lpt0", "console", "nullish", "auxiliary"}) {
        // Near misses that must pass: the numbered device names end at one digit from 1 to 9, so
        // "COM10" and "lpt0" are ordinary names, and "console" merely begins like one.
        SCOPED_TRACE(name);
        EXPECT_TRUE(PreferenceStore::IsValidRegionName(name));
    }
}

TEST(PreferenceStore, AFileThatCannotBeReadOrReplacedIsAnError) {
    ScratchFolder scratch;
    const std::string state = NativeFromWindowsForm(scratch.Join("state"));
    std::string error;
    PreferenceStore store;
    // Loaded before the folders exist, so it succeeds as a new region; the obstacle is put in
    // place afterwards and met by Save.
    ASSERT_TRUE(store.Load(state, "main", &error)) << error;
    store.Set("a", "1");
    // Something that is no file stands where the new file must go.
    ASSERT_TRUE(MakeFolder(scratch.Join("state")));
    ASSERT_TRUE(MakeFolder(scratch.Join("state\\regions")));
    // A folder takes the exact name of the region's file, which makes both replacing it and
    // reading it fail.
    ASSERT_TRUE(MakeFolder(scratch.Join("state\\regions\\main.prefs")));
    EXPECT_FALSE(store.Save(&error));
    EXPECT_FALSE(error.empty());

    PreferenceStore again;
    // Cleared so that the text found below comes from this load and not from the failed save.
    error.clear();
    EXPECT_FALSE(again.Load(state, "main", &error));
    EXPECT_NE(error.find("is a folder"), std::string::npos) << error;
}

// A preferences file written by hand or damaged, loaded from a fresh state folder.
struct LoadedFile {
    bool ok;
    std::string error;
    PreferenceStore store;
};

// The caller gets the store and the error together with the result, so it can also check what a
// failed load left behind.
LoadedFile LoadBytes(const std::string &bytes) {
    ScratchFolder scratch;
    // EXPECT is used because the ASSERT macros return without a value, which a function returning
    // LoadedFile cannot do.
    EXPECT_TRUE(MakeFolder(scratch.Join("state")));
    EXPECT_TRUE(MakeFolder(scratch.Join("state\\regions")));
    EXPECT_TRUE(WriteFileBytes(scratch.Join("state\\regions\\main.prefs"), bytes)) << LastHelperError();
    LoadedFile loaded;
    loaded.ok = loaded.store.Load(NativeFromWindowsForm(scratch.Join("state")), "main", &loaded.error);
    return loaded;
}

TEST(PreferenceStore, AFileThatCannotBeParsedIsAnErrorNamingTheLine) {
    struct Case {
        const char *what;
        std::string bytes;
        std::string line;
    } cases[] = {
        {"no tab", "quibIncludeFile no\n", "line 1 "},
        {"second line without tab", "a\tyes\nquibListFolder\n", "line 2 "},
        {"raw second tab", "a\tb\tc\n", "line 1 "},
        {"control byte", std::string("a\tn\x01o\n"), "line 1 "},
        {"zero byte", std::string("a\tno\0\n", 6), "line 1 "},
        {"unknown escape", "a\\q\tno\n", "line 1 "},
        {"lone backslash at the end", "a\tno\\\n", "line 1 "},
        {"empty name", "\tno\n", "line 1 "},
        {"name twice in other letter case", "quibIncludeFile\tno\nQUIBINCLUDEFILE\tyes\n", "line 2 "},
        {"after a blank line", "a\tno\n\nb\n", "line 3 "},
        {"CR alone as a line end", "a\tno\rb\tno\r", "line 1 "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LoadedFile loaded = LoadBytes(c.bytes);
        EXPECT_FALSE(loaded.ok);
        EXPECT_NE(loaded.error.find(c.line), std::string::npos) << loaded.error;
        EXPECT_NE(loaded.error.find("main.prefs"), std::string::npos) << loaded.error;
        // Nothing is kept from a refused file: in the second case the first line is well formed,
        // yet the store stays empty.
        EXPECT_TRUE(loaded.store.All().empty());
    }
}

TEST(PreferenceStore, RandomBytesAreNeverReadAsAnEmptyRegion) {
    // A fixed sequence, so that a failure can be repeated.
    uint32_t state = 12345;
    for (int trial = 0; trial < 20; ++trial) {
        SCOPED_TRACE(trial);
        std::string bytes(100000, '\0');
        for (char &c : bytes) {
            // The unsigned product wraps modulo 2^32, which the language defines, so the sequence
            // is the same on every system.
            state = state * 1103515245u + 12345u;
            // The top byte is taken because the low bits of such a generator repeat after short
            // periods.
            c = static_cast<char>(state >> 24);
        }
        LoadedFile loaded = LoadBytes(bytes);
        EXPECT_FALSE(loaded.ok);
        EXPECT_NE(loaded.error.find("line "), std::string::npos) << loaded.error;
    }
}

TEST(PreferenceStore, CarriageReturnLineEndsAndBlankLinesAreRead) {
    // Mixes CR LF, blank lines of both kinds and a last line with no line end at all; the blank
    // ones add no entry, which leaves three.
    LoadedFile loaded = LoadBytes("quibIncludeFile\tno\r\n\r\n\nquibListFolder\tno\\r\r\nlast\tno");
    ASSERT_TRUE(loaded.ok) << loaded.error;
    EXPECT_EQ(loaded.store.Get("quibIncludeFile"), "no");
    // An escaped CR is part of the value; only the raw CR before the LF is a line end.
    EXPECT_EQ(loaded.store.Get("quibListFolder"), "no\r");
    EXPECT_EQ(loaded.store.Get("last"), "no");
    EXPECT_EQ(loaded.store.All().size(), 3u);
}

TEST(PreferenceStore, AFileLargerThanTheCapIsRefused) {
    std::string line = "a\tno\n";
    // The parts add up to one byte over the cap: 5 for the first line, cap - 6 for the name, 2 for
    // the tab and value. The resize cuts that last "v", so the second line is a long name, a tab
    // and an empty value, which is accepted.
    std::string atCap = line + std::string(PreferenceStore::kMaxFileBytes - line.size() - 1, 'x') + "\tv";
    atCap.resize(PreferenceStore::kMaxFileBytes, 'v');
    LoadedFile fits = LoadBytes(atCap);
    EXPECT_TRUE(fits.ok) << fits.error;
    // One more byte gives the long name the value "v", which is still well formed, so size is the
    // reason left for refusing it.
    LoadedFile over = LoadBytes(atCap + "v");
    EXPECT_FALSE(over.ok);
    EXPECT_NE(over.error.find("larger than"), std::string::npos) << over.error;
}

TEST(PreferenceStore, NamesAreComparedIgnoringLetterCase) {
    LoadedFile loaded = LoadBytes("quibIncludeFile\tno\n");
    ASSERT_TRUE(loaded.ok) << loaded.error;
    PreferenceStore &store = loaded.store;
    EXPECT_EQ(store.Get("QUIBINCLUDEFILE"), "no");
    EXPECT_EQ(store.Get("quibincludefile"), "no");
    // A name that is a prefix of a stored one does not match it.
    EXPECT_EQ(store.Get("quibIncludeFil"), std::nullopt);
    // Only ASCII letters fold: the byte 0xC9 is not 0xE9.
    store.Set("caf\xC9", "1");
    EXPECT_EQ(store.Get("caf\xE9"), std::nullopt);
    // A save under another letter case replaces the value and takes the new spelling.
    store.Set("QuibIncludeFile", "yes");
    EXPECT_EQ(store.Get("quibIncludeFile"), "yes");
    // Asserted before the next line, which dereferences the result of find and must not do so at
    // the end of the map. The lookup in small letters works because the map itself compares
    // without letter case.
    ASSERT_EQ(store.All().count("quibincludefile"), 1u);
    EXPECT_EQ(store.All().find("quibincludefile")->first, "QuibIncludeFile");
    store.Remove("QUIBincludeFILE");
    EXPECT_EQ(store.Get("quibIncludeFile"), std::nullopt);
}

TEST(PreferenceStore, SwitchWords) {
    struct Case {
        const char *word;
        std::optional<bool> value;
    } cases[] = {
        {"yes", true},          {"YES", true},          {"Yes", true},         {"on", true},
        {"ON", true},           {"true", true},         {"True", true},        {"1", true},
        {"no", false},          {"NO", false},          {"No", false},         {"off", false},
        {"Off", false},         {"false", false},       {"FALSE", false},      {"0", false},
        {"", std::nullopt},     {"= no", std::nullopt}, {" no", std::nullopt}, {"no ", std::nullopt},
        {"y", std::nullopt},    {"n", std::nullopt},    {"2", std::nullopt},   {"enabled", std::nullopt},
        {"nope", std::nullopt}, {"00", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.word);
        // An unknown word gives nullopt rather than false, so a caller can tell a typing error
        // from a clear "no". Words are not trimmed: "no " with its space is unknown.
        EXPECT_EQ(PreferenceStore::ParseSwitchWord(c.word), c.value);
    }
}

} // namespace
