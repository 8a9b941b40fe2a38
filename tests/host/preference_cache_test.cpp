// The region's preferences for many pages: a reading kept while the file stays, a save noticed at once.
#include "host/preference_cache.h"
#include "tests/support/scratch.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

using florrim::host::PreferenceCache;
using florrim::host::PreferenceStore;
using namespace florrim::test;

TEST(PreferenceCache, ASaveIsSeenByTheNextReadingAndABrokenFileIsAnErrorEveryTime) {
    ScratchFolder scratch;
    const std::string state = NativeFromWindowsForm(scratch.Join("state"));
    PreferenceCache cache(state, "main");
    PreferenceStore seen;
    std::string error;
    ASSERT_TRUE(cache.Current(seen, &error)) << error;
    EXPECT_TRUE(seen.All().empty());

    // Saves as the admin page and `prefs save` make them: a new file renamed over the old.
    for (const char *word : {"no", "yes", "no"}) {
        PreferenceStore save;
        ASSERT_TRUE(save.Load(state, "main", &error));
        save.Set("quibIncludeFile", word);
        ASSERT_TRUE(save.Save(&error)) << error;
        ASSERT_TRUE(cache.Current(seen, &error)) << error;
        EXPECT_EQ(seen.Get("quibIncludeFile"), word);
    }
    // A page changing its copy changes nothing for the next.
    seen.Set("quibListFolder", "no");
    ASSERT_TRUE(cache.Current(seen, &error));
    EXPECT_EQ(seen.Get("quibListFolder"), std::nullopt);

    {
        std::ofstream broken(NativeFromWindowsForm(scratch.Join("state\\regions\\main.prefs")), std::ios::binary);
        broken << "no tab on this line\n";
    }
    for (int i = 0; i < 2; ++i) {
        error.clear();
        EXPECT_FALSE(cache.Current(seen, &error));
        EXPECT_NE(error.find("line 1"), std::string::npos) << error;
    }
}

} // namespace
