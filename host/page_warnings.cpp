// Warnings about the page's own writing: unknown quib tags, unbalanced quotes, repeated attributes, odd values.
#include "host/page_processor.h"

#include "host/page_checks.h"
#include "host/page_lines.h"
#include "host/page_run.h"
#include "host/text.h"

#include <unordered_set>

namespace florrim::host {

// Each check here ends in Warn, which appends one entry to run.failures, so warnings queue in the
// order the checks run, beside whatever that list already holds. The checks work out a source
// position through Lines, from the offset of the tag, quote or attribute at fault, and build a
// message quoting the page's own spelling. None of them changes the tag or returns a result, so a
// caller learns of a finding from the list alone.
void PageProcessor::Warn(Run &run, const std::string &tag, size_t line, size_t column, std::string message) {
    Failure warning{tag, "", line, std::move(message), "", true};
    warning.column = column;
    run.failures.push_back(std::move(warning));
}

// Expects at to be the offset of the tag's opening bracket with at least one character after it,
// since page[at + 1] is read unchecked. A closing tag keeps its slash in both the complaint and
// the suggestion, while the name filed with the warning goes without it.
void PageProcessor::WarnUnknownTag(Run &run, std::string_view page, size_t at, std::string_view name, Lines &lines) {
    const std::string slash = page[at + 1] == '/' ? "/" : "";
    std::string message = "unknown tag <" + slash + std::string(name) + ">";
    NearestName nearest(name);
    // Module tags and host tags compete in the same search, so one suggestion at most comes out,
    // whichever set it belongs to.
    for (const std::string &known : runner_.ModuleTagNames())
        nearest.Consider(known);
    for (const HostTag &known : HostTags())
        nearest.Consider(known.name);
    if (std::optional<std::string> best = nearest.Best()) {
        message += "; did you mean <" + slash + *best + ">?";
    } else {
        message += "; it is neither the module's nor the host's, and is left as text";
    }
    const size_t line = lines.LineAt(at);
    Warn(run, std::string(name), line, lines.ColumnAt(at), std::move(message));
}

void PageProcessor::WarnQuoteFlaws(Run &run, std::string_view name, const std::vector<QuoteFlaw> &flaws, Lines &lines) {
    // The first slip of a tag's quotes throws the pairing of the rest off: the others follow from it.
    if (flaws.empty()) return;
    const QuoteFlaw &flaw = flaws.front();
    const std::string tag(name);
    std::string message;
    switch (flaw.kind) {
    case QuoteFlaw::Kind::NeverClosed:
        message = "the quote that opens the value of " + flaw.attribute + " in <" + tag +
                  "> is never closed, so the tag is left as text";
        break;
    case QuoteFlaw::Kind::RunsOn:
        message = "the quotes in <" + tag + "> do not balance: the quoted value of " + flaw.attribute +
                  " is followed by neither a space nor the tag's end";
        break;
    case QuoteFlaw::Kind::Stray:
        // A quote character inside the recorded attribute name means the stray quote sits in the
        // name itself; otherwise it sits in the unquoted value, and the name can be quoted as it
        // stands.
        message =
            "the quotes in <" + tag + "> do not balance: a quote stands in " +
            (flaw.attribute.find_first_of("\"'") != std::string::npos ? "the attribute name " + flaw.attribute
                                                                      : "the unquoted value of " + flaw.attribute);
        break;
    case QuoteFlaw::Kind::Typographic:
        message = "the value of " + flaw.attribute + " in <" + tag +
                  "> is written between typographic quotes, which are read as part of it; use \" or '";
        break;
    }
    const size_t line = lines.LineAt(flaw.at);
    Warn(run, tag, line, lines.ColumnAt(flaw.at), std::move(message));
}

// Warns at each repeat rather than at the first writing: NAME, name, Name gives two warnings,
// placed at the second and third. Relies on attributeAt running parallel to attributes, index for
// index.
void PageProcessor::WarnRepeatedAttributes(Run &run, const ParsedTag &tag, Lines &lines) {
    if (tag.attributes.size() < 2) return;
    // A tag of a few attributes compares them pair by pair, without a set of
    // copies; one of very many, by lower-case name in one pass.
    constexpr size_t kFewAttributes = 8;
    // With eight attributes the pairwise way makes at most 28 comparisons. Both ways must ignore
    // ASCII case alike, or the answer would change with the number of attributes.
    const bool few = tag.attributes.size() <= kFewAttributes;
    const auto writtenBefore = [&](size_t i) {
        for (size_t j = 0; j < i; ++j) {
            if (EqualsIgnoringCase(tag.attributes[j].first, tag.attributes[i].first)) return true;
        }
        return false;
    };
    std::unordered_set<std::string> seen;
    for (size_t i = 0; i < tag.attributes.size(); ++i) {
        const std::string &name = tag.attributes[i].first;
        const bool first = few ? !writtenBefore(i) : seen.insert(LowerAscii(name)).second;
        // Some attributes may be repeated on certain tags, and those repeats pass silently.
        if (first || TakesRepeatedParameter(tag.name, name)) continue;
        const size_t line = lines.LineAt(tag.attributeAt[i]);
        Warn(run, tag.name, line, lines.ColumnAt(tag.attributeAt[i]),
             "attribute " + name + " is written more than once in <" + tag.name + ">; only the first counts");
    }
}

void PageProcessor::WarnModuleTagValues(Run &run, const ParsedTag &tag, Lines &lines, size_t line, size_t column) {
    if (std::optional<std::string> itself = PageItselfWarning(tag.name, tag.attributes))
        Warn(run, tag.name, line, column, std::move(*itself));
    for (ValueWarning &warning : CheckParameterValues(tag.name, tag.attributes)) {
        // The warning carries the index of the attribute it concerns, which leads to that
        // attribute's own position; the line and column passed in serve only the warning about the
        // tag as a whole.
        const size_t at = tag.attributeAt[warning.attribute];
        const size_t attributeLine = lines.LineAt(at);
        Warn(run, tag.name, attributeLine, lines.ColumnAt(at), std::move(warning.message));
    }
}

} // namespace florrim::host
