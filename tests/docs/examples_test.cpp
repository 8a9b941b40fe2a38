// Every example of docs/tags.md, rendered by florrim-host on the small site the document describes.
//
// An example is a fenced block whose info string is "html page", followed by
// one whose info string is "html output". The page is saved as index.html at
// the root of a fresh copy of the site and rendered; standard output must be
// the output block, byte for byte.
#include "tests/e2e/site_fixture.h"

#include <algorithm>
#include <fstream>
#include <initializer_list>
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
    std::string form; // "form.NAME=VALUE" after "html page ", the one form field the page is rendered with
};

// A block "html file PATH": a file of the site the examples after it see, PATH from the site root.
struct DocumentFile {
    std::string path, bytes;
};

std::string ReadDocument(const std::string &name) {
    std::ifstream in(florrim::host::os::NativePath(std::string(FLORRIM_SOURCE_DIR) + "/docs/" + name),
                     std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The page and output blocks in document order, paired; a page without its
// output, or an output without its page, is a fault of the document.
std::vector<Example> ParseExamples(const std::string &document, std::string *fault,
                                   std::vector<DocumentFile> *files = nullptr) {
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
            if (kind == "html page" || kind.rfind("html page ", 0) == 0) {
                if (pageOpen) *fault = "the page at line " + std::to_string(examples.back().line) + " has no output";
                examples.push_back({blockLine, section, block, "", kind.size() > 10 ? kind.substr(10) : ""});
                pageOpen = true;
            } else if (kind.rfind("html file /", 0) == 0 && files != nullptr) {
                files->push_back({kind.substr(10), block});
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

    // Every example of the document rendered as it shows, each section named having one.
    void CheckEveryExample(const std::string &name, std::initializer_list<const char *> sections) {
        const std::string document = ReadDocument(name);
        ASSERT_FALSE(document.empty()) << "docs/" << name << " cannot be read";
        std::string fault;
        std::vector<DocumentFile> files;
        const std::vector<Example> examples = ParseExamples(document, &fault, &files);
        ASSERT_EQ(fault, "");
        for (const char *tag : sections) {
            EXPECT_TRUE(std::any_of(examples.begin(), examples.end(),
                                    [&](const Example &example) { return example.section == tag; }))
                << "the section " << tag << " has no example";
        }
        for (const Example &example : examples) {
            SCOPED_TRACE("docs/" + name + ":" + std::to_string(example.line) + " (" + example.section + ")");
            CheckExample(example, files);
        }
    }

    void CheckExample(const Example &example, const std::vector<DocumentFile> &files) {
        ScratchFolder fresh;
        ASSERT_TRUE(fresh.IsReady());
        site = fresh.Join("site");
        state = fresh.Join("state");
        ASSERT_TRUE(MakeFolder(site)) << LastHelperError();
        MakeExampleSite();
        for (const DocumentFile &file : files) {
            std::string relative = file.path.substr(1);
            for (char &c : relative)
                if (c == '/') c = '\\';
            Write(InSite(relative), file.bytes);
        }
        std::vector<std::string> form;
        // Written as the page reads it, form.NAME=VALUE; given as render takes it.
        if (example.form.rfind("form.", 0) == 0) form = {"--form", example.form.substr(5)};
        ProgramRun run = Render(example.page, form);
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
};

TEST_F(TagsDocumentTest, EveryExampleRendersAsShown) {
    CheckEveryExample(
        "tags.md", {"quibIncludeFile", "quibModifyFile", "quibModifyFileSystem", "quibListFolder", "quibGetFileInfo"});
}

// The opt-in values show theirs.
TEST_F(TagsDocumentTest, EveryExampleOfTheOptInParametersRendersAsShown) {
    CheckEveryExample("tags-beyond.md", {"quibListFolder", "quibGetFileInfo"});
}

// The host's manual on the same site: its own tags' examples.
TEST_F(TagsDocumentTest, EveryExampleOfTheHostsManualRendersAsShown) {
    CheckEveryExample("host.md", {"quibVar", "quibInclude", "quibRequire"});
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
    // A page's form field, and a file of the site, from their info strings.
    std::vector<DocumentFile> files;
    std::vector<Example> withForm = ParseExamples(
        "```html file /p/h.html\nh\n```\n```html page form.a=b c\nx\n```\n```html output\ny\n```\n", &fault, &files);
    ASSERT_EQ(withForm.size(), 1u);
    EXPECT_EQ(withForm[0].form, "form.a=b c");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].path, "/p/h.html");
    EXPECT_EQ(files[0].bytes, "h\n");
}

} // namespace
} // namespace florrim::test
