// The page author's reference for each of the module's tags, built into florrim-host from docs/tags.md.
//
// The build cuts docs/tags.md into one entry per "## quibName" section
// (cmake/tag_reference.cmake), so `florrim-host tags NAME` prints what the
// documentation says and the two cannot drift apart.
#ifndef FLORRIM_HOST_TAG_REFERENCE_H
#define FLORRIM_HOST_TAG_REFERENCE_H

#include <cstddef>

namespace florrim::host {

struct TagReferenceEntry {
    const char *name;    // as registered, e.g. "quibIncludeFile"
    const char *summary; // the section's first sentence
    const char *text;    // the whole section, as plain text
};

extern const TagReferenceEntry kTagReference[];
extern const std::size_t kTagReferenceCount;

} // namespace florrim::host

#endif // FLORRIM_HOST_TAG_REFERENCE_H
