// The host's OS folder may include the system: allowed.
#include <unistd.h>
