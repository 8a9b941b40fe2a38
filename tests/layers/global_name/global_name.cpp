// A sample the global-names check must refuse: a free function outside a namespace, beside the names it allows.
#include <cstdint>

namespace florrim::sample {
int Allowed(int value) { return value + 1; }
} // namespace florrim::sample

uint32_t HandleSample(int value) { return static_cast<uint32_t>(florrim::sample::Allowed(value)); }

int OpenFile(const char *path) { return path == nullptr ? -1 : 0; }
