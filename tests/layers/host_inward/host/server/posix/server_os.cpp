// The server's OS folder may include the system: allowed.
#include <sys/socket.h>
