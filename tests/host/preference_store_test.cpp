// Region preference files: round trips, separate regions, refused names, no leftovers.
#include "host/preference_store.h"
#include "tests/support/scratch.h"

#include <gtest/gtest.h>

namespace {

using florrim::host::PreferenceStore;
using namespace florrim::test;

TEST(PreferenceStore, SavedValuesComeBackInANewStore) {
    ScratchFolder scratch;
    const std::string state = NativeFromWindowsForm(scratch.Join("state"));
    PreferenceStore store;
    std::string error;
    ASSERT_TRUE(store.Load(state, "main", &error)) << error;
    EXPECT_TRUE(store.All().empty());
    store.Set("quibIncludeFile", "no");
    store.Set("odd\tname\\", "line\none\r");
    ASSERT_TRUE(store.Save(&error)) << error;
    store.Set("quibListFolder", "no");
    store.Remove("quibListFolder");
    ASSERT_TRUE(store.Save(&error)) << error;

    PreferenceStore again;
    ASSERT_TRUE(again.Load(state, "main", &error)) << error;
    EXPECT_EQ(again.All(), store.All());
    EXPECT_EQ(again.Get("odd\tname\\"), "line\none\r");
    EXPECT_FALSE(again.Changed());

    PreferenceStore other;
    ASSERT_TRUE(other.Load(state, "other", &error));
    EXPECT_TRUE(other.All().empty());
    // Only the region's file is left: no temporary file beside it.
    EXPECT_TRUE(PathExists(scratch.Join("state\\regions\\main.prefs")));
    EXPECT_FALSE(PathExists(scratch.Join("state\\regions\\other.prefs")));
}

TEST(PreferenceStore, RegionNamesThatAreNotPlainFileNamesAreRefused) {
    for (const char *name : {"", ".hidden", "../up", "a/b", "a\\b", "C:x", "a b"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(PreferenceStore::IsValidRegionName(name));
    }
    for (const char *name : {"default", "intranet-2", "a.b_c"}) EXPECT_TRUE(PreferenceStore::IsValidRegionName(name));
}

TEST(PreferenceStore, AFileThatCannotBeReadOrReplacedIsAnError) {
    ScratchFolder scratch;
    const std::string state = NativeFromWindowsForm(scratch.Join("state"));
    std::string error;
    PreferenceStore store;
    ASSERT_TRUE(store.Load(state, "main", &error)) << error;
    store.Set("a", "1");
    // Something that is no file stands where the new file must go.
    ASSERT_TRUE(MakeFolder(scratch.Join("state")));
    ASSERT_TRUE(MakeFolder(scratch.Join("state\\regions")));
    ASSERT_TRUE(MakeFolder(scratch.Join("state\\regions\\main.prefs")));
    EXPECT_FALSE(store.Save(&error));
    EXPECT_FALSE(error.empty());

    PreferenceStore again;
    error.clear();
    EXPECT_FALSE(again.Load(state, "main", &error));
    EXPECT_NE(error.find("is a folder"), std::string::npos) << error;
}

}  // namespace
