// A sample the global-names check must refuse twice: QUIB names that are not published, one of them
// beginning like a published one, beside a member of a published class, which it allows.
#include <cstdint>

class QUIBString {
public:
    static uint32_t Length(const char *text);
};
uint32_t QUIBString::Length(const char *text) { return text == nullptr ? 0 : 1; }

struct QUIBStringBuilder {
    static uint32_t Count();
};
uint32_t QUIBStringBuilder::Count() { return 0; }

uint32_t QUIBSample(int value) { return static_cast<uint32_t>(value); }
