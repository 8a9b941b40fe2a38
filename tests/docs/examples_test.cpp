// Every example of docs/tags.md and docs/tags-beyond.md, rendered by florrim-host on the small site tags.md describes.
//
// An example is a fenced block whose info string is "html page", followed by
// one whose info string is "html output". The page is saved as index.html at
// the root of a fresh copy of the site and rendered; standard output must be
// the output block, byte for byte.
#include "tests/e2e/site_fixture.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace florrim::test {
namespace {

struct Example {
    size_t line = 0;     // of the page block's fence, from 1
    std::string section; // the "## " heading above it
    std::string page, output;
};

std::string ReadDocument(const std::string &name) {
    std::ifstream in(florrim::host::os::NativePath(std::string(FLORRIM_SOURCE_DIR) + "/docs/" + name),
                     std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The page and output blocks in document order, paired; a page without its
// output, or an output without its page, is a fault of the document.
std::vector<Example> ParseExamples(const std::string &document, std::string *fault) {
    std::vector<Example> examples;
    std::istringstream lines(document);
    std::string line, section, kind, block;
    size_t number = 0, blockLine = 0;
    bool inBlock = false, pageOpen = false;
    while (std::getline(lines, line)) {
        ++number;
        if (!inBlock && line.rfind("## ", 0) == 0) section = line.substr(3);
        if (line.rfind("```", 0) != 0) {
            if (inBlock) block += line + "\n";
            continue;
        }
        if (inBlock) {
            inBlock = false;
            if (kind == "html page") {
                if (pageOpen) *fault = "the page at line " + std::to_string(examples.back().line) + " has no output";
                examples.push_back({blockLine, section, block, ""});
                pageOpen = true;
            } else if (kind == "html output") {
                if (!pageOpen) *fault = "the output at line " + std::to_string(blockLine) + " follows no page";
                if (pageOpen) examples.back().output = block;
                pageOpen = false;
            }
            continue;
        }
        inBlock = true;
        kind = line.substr(3);
        block.clear();
        blockLine = number;
    }
    if (pageOpen) *fault = "the page at line " + std::to_string(examples.back().line) + " has no output";
    if (inBlock) *fault = "the block at line " + std::to_string(blockLine) + " is never closed";
    return examples;
}

class TagsDocumentTest : public SiteTest {
protected:
    // The site of docs/tags.md's "The examples".
    void MakeExampleSite() {
        const LocalTime changed = {2002, 6, 21, 18, 13, 44};
        for (const char *folder : {"parts", "notes", "notes\\old", "downloads"}) {
            ASSERT_TRUE(MakeFolder(InSite(folder))) << LastHelperError();
        }
        const std::pair<const char *, std::string> files[] = {
            {"parts\\greeting.txt", "Hello, reader!\n"},
            {"notes\\2024-01.txt", "January\n"},
            {"notes\\2024-02.txt", "February\n"},
            {"notes\\todo.md", "- tidy up\n"},
            {"notes\\.draft.txt", "not yet\n"},
            {"downloads\\manual.pdf", std::string(1500000, 'p')},
            {"log.txt", "first visit\r\n"},
        };
        for (const auto &[path, bytes] : files) {
            Write(InSite(path), bytes);
            ASSERT_TRUE(SetModificationTime(InSite(path), changed)) << path << ": " << LastHelperError();
        }
    }
};

TEST_F(TagsDocumentTest, EveryExampleRendersAsShown) {
    for (const std::string name : {"tags.md", "tags-beyond.md"}) {
        const std::string document = ReadDocument(name);
        ASSERT_FALSE(document.empty()) << "docs/" << name << " cannot be read";
        std::string fault;
        const std::vector<Example> examples = ParseExamples(document, &fault);
        ASSERT_EQ(fault, "") << name;
        // Each tag's section of the reference shows the tag at work.
        for (const char *tag :
             {"quibIncludeFile", "quibModifyFile", "quibModifyFileSystem", "quibListFolder", "quibGetFileInfo"}) {
            if (name != "tags.md") break;
            EXPECT_TRUE(std::any_of(examples.begin(), examples.end(),
                                    [&](const Example &example) { return example.section == tag; }))
                << "the section " << tag << " has no example";
        }
        // The opt-in values show theirs.
        if (name == "tags-beyond.md") EXPECT_GE(examples.size(), 2u);
        for (const Example &example : examples) {
            SCOPED_TRACE("docs/" + name + ":" + std::to_string(example.line) + " (" + example.section + ")");
            ScratchFolder fresh;
            ASSERT_TRUE(fresh.IsReady());
            site = fresh.Join("site");
            state = fresh.Join("state");
            ASSERT_TRUE(MakeFolder(site)) << LastHelperError();
            MakeExampleSite();
            ProgramRun run = Render(example.page);
            const bool reportsFailure = example.output.find("class=\"florrim-error\"") != std::string::npos;
            EXPECT_EQ(run.status, reportsFailure ? 1 : 0) << run.err;
            // Examples are written without typos: nothing to warn about.
            if (!reportsFailure) {
                EXPECT_EQ(run.err, "");
            }
            if (RunningUnderWine() && example.page.find("quibListFolder") != std::string::npos &&
                run.out != example.output) {
                // Wine lists a folder in its own order: the same names, differently arranged.
                std::string got = run.out, want = example.output;
                std::sort(got.begin(), got.end());
                std::sort(want.begin(), want.end());
                EXPECT_EQ(got, want) << run.out;
            } else {
                EXPECT_EQ(run.out, example.output);
            }
        }
    }
}

// The parser itself: a document whose blocks do not pair is refused, so a
// broken example cannot drop out of the check unnoticed.
TEST(TagsDocumentParser, PairsPagesWithOutputsAndRefusesStrayBlocks) {
    struct {
        const char *document;
        size_t examples;
        const char *fault;
    } cases[] = {
        {"## a\n```html page\n<p>\n```\ntext\n```html output\n<p>\n```\n", 1, ""},
        {"```html page\nx\n```\n```html page\ny\n```\n```html output\ny\n```\n", 2, "the page at line 1 has no output"},
        {"```html output\nx\n```\n", 0, "the output at line 1 follows no page"},
        {"```html page\nx\n```\n", 1, "the page at line 1 has no output"},
        {"```html page\nx\n", 0, "the block at line 1 is never closed"},
        {"```text\n<quibVar>\n```\n", 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.document);
        std::string fault;
        std::vector<Example> examples = ParseExamples(c.document, &fault);
        EXPECT_EQ(examples.size(), c.examples);
        EXPECT_EQ(fault, c.fault);
    }
    std::string fault;
    std::vector<Example> one = ParseExamples("## quibX\n```html page\na\n\nb\n```\n```html output\nc\n```\n", &fault);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].section, "quibX");
    EXPECT_EQ(one[0].page, "a\n\nb\n");
    EXPECT_EQ(one[0].output, "c\n");
}

} // namespace
} // namespace florrim::test
