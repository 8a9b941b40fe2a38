// Fuzzes the host's page processor: any page bytes, through a stub module session that answers from the tag's
// attributes.
//
// Calls: PageProcessor(runner, showReports).Render(page). The stub knows the
// five tag names of the module (quibModifyFile as the container) and answers
// each tag with its "out" attribute and its body as output, so that the
// module output's date and time tags are formatted too; "result" and
// "report" make it fail. quibVar reads back the variable's name reversed.
#include <florrim/abi.h>

#include "host/page_processor.h"

#include "host/text.h"

#include "tests/fuzz/fuzz_check.h"

#include <cstring>
#include <string>

namespace {

using namespace florrim::host;

class StubSession : public TagRunner {
public:
    bool IsModuleTag(std::string_view name, bool *container) const override {
        static const char *const kTags[] = {"quibIncludeFile", "quibModifyFile", "quibModifyFileSystem",
                                            "quibListFolder", "quibGetFileInfo"};
        for (const char *tag : kTags) {
            if (EqualsIgnoringCase(name, tag)) {
                *container = EqualsIgnoringCase(name, "quibModifyFile");
                return true;
            }
        }
        return false;
    }
    TagOutcome RunModuleTag(const std::string &name, const Attributes &attributes,
                            const std::optional<std::string> &body) override {
        TagOutcome outcome;
        for (const auto &[key, value] : attributes) {
            if (EqualsIgnoringCase(key, "out")) outcome.output += value;
            if (EqualsIgnoringCase(key, "result") && value.size() >= 4) {
                outcome.result = QUIB_FOURCC(value[0], value[1], value[2], value[3]);
            }
            if (EqualsIgnoringCase(key, "report")) outcome.reports.push_back({value, name});
        }
        if (body) outcome.output += *body;
        return outcome;
    }
    std::optional<std::string> PageVariable(const std::string &name) const override {
        if (name.empty()) return std::nullopt;
        return std::string(name.rbegin(), name.rend());
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const bool showReports = (data[0] & 1) != 0;
    const std::string_view page(reinterpret_cast<const char *>(data) + 1, size - 1);
    StubSession session;
    const RenderResult result = PageProcessor(session, showReports).Render(page);
    if (page.find('<') == std::string_view::npos) FUZZ_CHECK(result.output == page);
    return 0;
}
