// A shared library that is not a module: it exports something, but no ProcessQUIBRequest.
#include <florrim/abi.h>

extern "C" QUIB_EXPORT int FlorrimNotAModule(void) { return 7; }
