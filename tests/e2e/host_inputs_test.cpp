// florrim-host fails closed on what its operator hands it: truncated modules,
// damaged preferences, unknown tag names and words, device names as regions.
#include "host/os_files.h"
#include "host/os_library.h"
#include "tests/e2e/site_fixture.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace florrim::test {
namespace {

// Runs florrim-host with bad operator input and checks three things: the exit status, what it
// prints, and what is left on disk. The fixture's Prefs() and the Render() calls share one state
// folder, so a tag switched off by a prefs command is off in the next render. WritePrefsFile()
// plants raw bytes where the program looks for the default region's preferences, and PrefsBytes()
// reads them back to show that a refused command changed nothing. Status 2 stands for a refusal
// here, while a disabled tag gives only a warning and status 0.
const char *const kTags[] = {"quibGetFileInfo", "quibIncludeFile", "quibModifyFile", "quibModifyFileSystem",
                             "quibListFolder"};

class HostInputsTest : public SiteTest {
protected:
    // Names the default region's file only, so PrefsBytes() says nothing about a Prefs() call made
    // for another region.
    std::string PrefsFile() const { return JoinPath(state, "regions\\default.prefs"); }

    // The fields go after the options as plain arguments, for example: prefs save --state S
    // --region default quibIncludeFile=no.
    ProgramRun Prefs(const std::string &command, std::vector<std::string> fields = {},
                     const std::string &region = "default") {
        std::vector<std::string> arguments = {"prefs", command, "--state", Native(state), "--region", region};
        arguments.insert(arguments.end(), fields.begin(), fields.end());
        return Host(arguments);
    }

    // The folders are made one level at a time because a test may plant the file before any
    // command has run. It must return void, since ASSERT_TRUE leaves the function with a bare
    // return.
    void WritePrefsFile(const std::string &bytes) {
        if (!PathExists(state)) {
            ASSERT_TRUE(MakeFolder(state));
        }
        if (!PathExists(JoinPath(state, "regions"))) {
            ASSERT_TRUE(MakeFolder(JoinPath(state, "regions")));
        }
        Write(PrefsFile(), bytes);
    }

    std::optional<std::string> PrefsBytes() const { return ReadFileBytes(PrefsFile()); }
};

TEST_F(HostInputsTest, ATruncatedModuleIsRefusedWithAMessageAtEveryCutPoint) {
    std::ifstream in(florrim::host::os::NativePath(FLORRIM_MODULE_PATH), std::ios::binary);
    ASSERT_TRUE(in) << FLORRIM_MODULE_PATH;
    const std::string module((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Keeps the cuts below honest: 4097 lies inside the file, and size() - 4096 cannot wrap below
    // zero.
    ASSERT_GT(module.size(), 65536u);
    Write(InSite("index.html"), "[<quibIncludeFile fileLocation=\"index.html\">]");

    std::vector<size_t> cuts = {0, 1, 4, 19, 20, 51, 63, 64, 200, 1000, 4095, 4096, 4097};
    // Adds 23 evenly spaced cuts. For a module of 240000 bytes they run from 10000 to 230000; k
    // stops at 23 because 24 would give the whole file.
    for (size_t k = 1; k < 24; ++k)
        cuts.push_back(module.size() * k / 24);
    cuts.push_back(module.size() - 4096);
    cuts.push_back(module.size() - 1);
    const std::string cutPath = scratch.Join("cut-" + florrim::host::os::ModuleFileName());
    for (size_t cut : cuts) {
        SCOPED_TRACE(cut);
        Write(cutPath, module.substr(0, cut));
        ProgramRun run =
            Host({"render", "--module", Native(cutPath), "--state", Native(state), Native(InSite("index.html"))});
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find("cannot load the module"), std::string::npos) << run.err;
        // With the whole header there, the diagnosis is the truncation itself.
        if (cut >= 4096) {
            EXPECT_NE(run.err.find("it is truncated"), std::string::npos) << run.err;
        }
        EXPECT_EQ(run.out, "");
    }
    // The whole file still loads.
    Write(cutPath, module);
    // The path and arguments are those of the refused runs, so only the missing bytes can account
    // for the refusals.
    ProgramRun whole =
        Host({"render", "--module", Native(cutPath), "--state", Native(state), Native(InSite("index.html"))});
    EXPECT_EQ(whole.status, 0) << whole.err;
}

TEST_F(HostInputsTest, ADeviceGivenAsTheModuleOrThePageIsRefused) {
    const bool elf = florrim::host::os::NativeLibraryFormat() == florrim::host::os::LibraryFormat::Elf;
    // On Windows a reserved name in any folder, with any extension, is the device.
    const std::vector<std::string> devices =
        elf ? std::vector<std::string>{"/dev/null", "/dev/zero"}
            : std::vector<std::string>{"NUL", Native(InSite("aux.html")), Native(InSite("COM1")), "con.dll"};
    // A real page, so that the module half of the loop cannot fail for want of one.
    Write(InSite("index.html"), "page");
    for (const std::string &device : devices) {
        SCOPED_TRACE(device);
        ProgramRun module =
            Host({"render", "--module", device, "--state", Native(state), Native(InSite("index.html"))});
        EXPECT_EQ(module.status, 2);
        EXPECT_NE(module.err.find("cannot load the module"), std::string::npos) << module.err;
        EXPECT_NE(module.err.find("device"), std::string::npos) << module.err;
        ProgramRun page = Host({"render", "--site", Native(site), "--state", Native(state), device});
        EXPECT_EQ(page.status, 2);
        EXPECT_NE(page.err.find("cannot read the page"), std::string::npos) << page.err;
        EXPECT_NE(page.err.find("device"), std::string::npos) << page.err;
    }
}

TEST_F(HostInputsTest, APreferencesFileThatCannotBeParsedStopsTheRender) {
    std::string garbled(100000, '\0');
    // The fixed seed gives the same bytes on every run, and unsigned overflow wraps by definition.
    // The top byte is used because the low bits of such a generator repeat quickly. The first step
    // gives 1873839200, whose top byte is 111, the letter o.
    uint32_t seed = 99;
    for (char &c : garbled) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 24);
    }
    struct Case {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"random bytes", garbled},
        {"no tab", "quibModifyFileSystem no\n"},
        {"good line then bad", "quibIncludeFile\tno\nquibModifyFileSystem = no\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        WritePrefsFile(c.bytes);
        // Written again for each case, so the check after the render speaks for this case alone.
        Write(InSite("keep.txt"), "keep");
        // The tag would delete a file, and both handwritten cases try to switch off that same tag.
        // A reader that skipped the bad line could let the delete run.
        ProgramRun run = Render("<quibModifyFileSystem mode=\"delete\" itemLocation=\"/keep.txt\">");
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find("line "), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(PathExists(InSite("keep.txt")));
        // The prefs commands refuse it too, and leave it for the operator to mend.
        EXPECT_EQ(Prefs("show").status, 2);
        EXPECT_EQ(Prefs("enable", {"quibIncludeFile"}).status, 2);
        EXPECT_EQ(PrefsBytes(), c.bytes);
    }
}

TEST_F(HostInputsTest, ACarriageReturnLineEndStillDisablesTheTagAndTheRenderWarns) {
    WritePrefsFile("quibIncludeFile\tno\r\n");
    Write(InSite("a.txt"), "A");
    // The tag stands on the second line so that the warning has to carry a counted line number.
    // The empty brackets show that a disabled tag leaves nothing in the page.
    ProgramRun run = Render("one\n[<quibIncludeFile fileLocation=\"a.txt\">]");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "one\n[]");
    EXPECT_NE(run.err.find("index.html:2: warning: <quibIncludeFile> is disabled for region \"default\""),
              std::string::npos)
        << run.err;
}

TEST_F(HostInputsTest, ATagDisabledUnderItsRegisteredNameStaysDisabledInAnyLetterCase) {
    ASSERT_EQ(Prefs("disable", {"quibModifyFileSystem"}).status, 0);
    Write(InSite("keep.txt"), "keep");
    ProgramRun run = Render("<QUIBMODIFYFILESYSTEM mode=\"delete\" itemLocation=\"/keep.txt\">"
                            "<quibmodifyfilesystem mode=\"delete\" itemLocation=\"/keep.txt\">");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(PathExists(InSite("keep.txt")));
    // The warning quotes the tag as the page spells it, not as it is registered, so each spelling
    // is looked for separately.
    EXPECT_NE(run.err.find("<QUIBMODIFYFILESYSTEM> is disabled"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("<quibmodifyfilesystem> is disabled"), std::string::npos) << run.err;
}

TEST_F(HostInputsTest, PrefsSaveReadsYesAndNoWordsInAnyCaseAndRefusesOthers) {
    Write(InSite("a.txt"), "A");
    struct Case {
        const char *word;
        bool enabled;
    } words[] = {{"yes", true}, {"YES", true}, {"On", true},     {"true", true}, {"1", true},   {"no", false},
                 {"NO", false}, {"No", false}, {"false", false}, {"0", false},   {"off", false}};
    for (const Case &c : words) {
        SCOPED_TRACE(c.word);
        // quibGetFileInfo is repeated in each save because a save switches off the tags it does
        // not name. Its tick, checked below, shows that the other field's word did not affect it.
        ProgramRun save = Prefs("save", {"quibGetFileInfo=yes", std::string("quibIncludeFile=") + c.word});
        ASSERT_EQ(save.status, 0) << save.err;
        EXPECT_EQ(Render("[<quibIncludeFile fileLocation=\"a.txt\">]").out, c.enabled ? "[A]" : "[]");
        EXPECT_TRUE(Ticked(Prefs("show").out, "quibGetFileInfo"));
    }
    const std::optional<std::string> before = PrefsBytes();
    // Without this, two failed reads would compare equal and the checks below would pass with no
    // file at all.
    ASSERT_TRUE(before);
    // Only a whole word counts: a leading space, an empty value and a bare y are refused. The good
    // field ahead of each bad one must not be saved by itself.
    for (const char *field : {"quibIncludeFile== no", "quibIncludeFile=maybe", "quibIncludeFile=", "quibIncludeFile=y",
                              "quibIncludeFile= no"}) {
        SCOPED_TRACE(field);
        ProgramRun save = Prefs("save", {"quibGetFileInfo=yes", field});
        EXPECT_EQ(save.status, 2);
        EXPECT_NE(save.err.find("not a yes/no word"), std::string::npos) << save.err;
        EXPECT_NE(save.err.find("nothing was saved"), std::string::npos) << save.err;
        EXPECT_EQ(PrefsBytes(), before);
    }
    // Both fields name one tag, since letter case does not matter, and they disagree. The save is
    // refused instead of letting either one win.
    ProgramRun twice = Prefs("save", {"quibIncludeFile=yes", "QUIBINCLUDEFILE=no"});
    EXPECT_EQ(twice.status, 2);
    EXPECT_EQ(PrefsBytes(), before);
}

TEST_F(HostInputsTest, AnUnknownTagNameIsRefusedAndNothingIsSaved) {
    for (const std::string command : {"save", "enable", "disable"}) {
        SCOPED_TRACE(command);
        // save takes name=word pairs, while enable and disable take bare names.
        ProgramRun run = Prefs(command, {command == "save" ? "quibFoo=yes" : "quibFoo"});
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find("\"quibFoo\" is not one of the module's tags"), std::string::npos) << run.err;
        for (const char *tag : kTags)
            EXPECT_NE(run.err.find(tag), std::string::npos) << tag;
        // No command has succeeded yet in this test, so a refusal must not even create the file.
        EXPECT_FALSE(PathExists(PrefsFile()));
    }
    // A registered name in another letter case is that tag.
    ProgramRun save = Prefs("save", {"QUIBINCLUDEFILE=yes"});
    EXPECT_EQ(save.status, 0) << save.err;
    EXPECT_TRUE(Ticked(Prefs("show").out, "quibIncludeFile"));
    // quibListFolder was not named in the save, so it comes out off. enable and disable, in
    // contrast, leave unnamed tags as they were.
    EXPECT_TRUE(Unticked(Prefs("show").out, "quibListFolder"));
}

TEST_F(HostInputsTest, EnableAndDisableChangeOnlyTheNamedTags) {
    ASSERT_EQ(Prefs("disable", {"quibIncludeFile", "quiblistfolder"}).status, 0);
    std::string form = Prefs("show").out;
    for (const char *tag : kTags) {
        const bool off = std::string(tag) == "quibIncludeFile" || std::string(tag) == "quibListFolder";
        EXPECT_TRUE(off ? Unticked(form, tag) : Ticked(form, tag)) << tag << "\n" << form;
    }
    // Starting with quibIncludeFile and quibListFolder off, these two commands leave
    // quibIncludeFile and quibGetFileInfo off. A command that rewrote the whole form would disturb
    // the others.
    ASSERT_EQ(Prefs("enable", {"quibListFolder"}).status, 0);
    ASSERT_EQ(Prefs("disable", {"quibGetFileInfo"}).status, 0);
    form = Prefs("show").out;
    for (const char *tag : kTags) {
        const bool off = std::string(tag) == "quibIncludeFile" || std::string(tag) == "quibGetFileInfo";
        EXPECT_TRUE(off ? Unticked(form, tag) : Ticked(form, tag)) << tag << "\n" << form;
    }
    const std::optional<std::string> before = PrefsBytes();
    // quibIncludeFile is off at this point, so enabling it before the unknown name was noticed
    // would show up in the bytes. An enable with no names at all is refused as well.
    EXPECT_EQ(Prefs("enable", {"quibIncludeFile", "quibNope"}).status, 2);
    EXPECT_EQ(Prefs("enable", {}).status, 2);
    EXPECT_EQ(PrefsBytes(), before);
}

TEST_F(HostInputsTest, DeviceNamesAreRefusedAsRegionsOnEverySystem) {
    Write(InSite("a.txt"), "A");
    // The list mixes letter case, extensions and numbered ports, and runs on every platform, so a
    // region name refused on Windows is refused elsewhere too.
    for (const char *region : {"CON", "con", "Aux", "NUL", "nul.txt", "PRN", "COM1", "com9", "LPT1", "lpt9.prefs"}) {
        SCOPED_TRACE(region);
        ProgramRun render = Render("[<quibIncludeFile fileLocation=\"a.txt\">]", {"--region", region});
        EXPECT_EQ(render.status, 2) << render.err;
        EXPECT_NE(render.err.find("device name"), std::string::npos) << render.err;
        EXPECT_EQ(render.out, "");
        for (const char *command : {"show", "save"}) {
            ProgramRun prefs = Prefs(command, {}, region);
            EXPECT_EQ(prefs.status, 2) << prefs.err;
            EXPECT_NE(prefs.err.find("device name"), std::string::npos) << prefs.err;
        }
    }
    // The region name has to be refused before anything is created, even by save, so the folder
    // must still be absent.
    EXPECT_FALSE(PathExists(JoinPath(state, "regions")));
}

} // namespace
} // namespace florrim::test
