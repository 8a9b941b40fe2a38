// What a page author often gets wrong and no tag reports: names near a known one, values a tag reads as another.
//
// The page processor asks these while it renders and warns; nothing here
// changes what a tag does or what the page shows.
#ifndef FLORRIM_HOST_PAGE_CHECKS_H
#define FLORRIM_HOST_PAGE_CHECKS_H

#include "host/date_format.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace florrim::host {

// The candidate nearest to a written name, ignoring ASCII letter case, among
// those close enough to be a slip of the keyboard (a letter left out, added,
// changed, or two swapped: at most one such slip for a name of up to 4
// characters, two up to 10, three beyond). A written name is never its own
// suggestion; among equally near candidates the first considered wins, and
// one that differs only in letter case wins over any other.
class NearestName {
public:
    explicit NearestName(std::string_view written);
    void Consider(std::string_view candidate);
    std::optional<std::string> Best() const;

private:
    std::string written_; // lower case
    size_t limit_;
    std::string original_;
    std::optional<std::string> best_;
    size_t bestDistance_ = 0;
    bool bestSameLetters_ = false;
};

// The slips counted between two names ignoring ASCII case, or limit + 1 when
// there are more than limit of them (the names are not compared further).
size_t NameDistance(std::string_view a, std::string_view b, size_t limit);

// A value of a parameter the tag reads as something else than what it says.
struct ValueWarning {
    size_t attribute; // index in the attributes
    std::string message;
};

// The warnings for the values of a module tag's parameters that the tag
// knows only a few words for (units, filter, mode, and the yes/no ones): a
// value outside them is read as a default, silently. An empty value means
// what no value means and is not warned about. A pattern (filter's *.EXT,
// pattern) that holds a "," is one pattern, not a list; a "*" or "?" in the
// rest of a filter's extension is taken literally: both are warned about.
std::vector<ValueWarning> CheckParameterValues(std::string_view tag, const Attributes &attributes);

// Whether the tag reads every occurrence of the parameter, so that writing it
// twice is no slip.
bool TakesRepeatedParameter(std::string_view tag, std::string_view parameter);

// For quibGetFileInfo without a fileLocation (or with an empty one): the
// warning that it describes the page itself, naming an attribute written
// near fileLocation.
std::optional<std::string> PageItselfWarning(std::string_view tag, const Attributes &attributes);

} // namespace florrim::host

#endif // FLORRIM_HOST_PAGE_CHECKS_H
