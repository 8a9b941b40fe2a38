// A host library source that reaches the operating system outside host/posix/ and host/win32/: refused.
#include <unistd.h>
