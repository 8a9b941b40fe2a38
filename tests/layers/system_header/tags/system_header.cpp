// A tag that reaches the operating system itself instead of through platform/win32api.h: refused.
#include <unistd.h>
