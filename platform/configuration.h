// What the platform layer is told rather than reads: the module hands it the host's configuration.
//
// The platform layer reads no environment. The module reads its configuration
// once, when it is initialised, and passes the confinement root and the
// letter-case mode down through this one call; a test of the layer alone
// makes the call itself. This header is the only part of the platform the
// module includes, so it holds no system header and no Win32 type.
#ifndef FLORRIM_PLATFORM_CONFIGURATION_H
#define FLORRIM_PLATFORM_CONFIGURATION_H

#ifdef __cplusplus
extern "C" {
#endif

// Confines every path beneath `confinementRoot` from now on (null or "": not
// confined, every call is the plain Win32 call). With `exactCase`, names
// beneath the root are found only as written (the POSIX layer; on Windows the
// file system always finds them in any letter case). False when the root
// cannot be opened: every path is then refused until another root is set.
// Not while another thread is inside the layer.
bool FlorrimConfigurePlatform(const char *confinementRoot, bool exactCase);

// The length of the process environment's variable `name` (0 when it is
// unset or empty), its value copied into `buffer` (ended by a zero byte) when
// the length is below `room`. It reads the environment the operating system
// keeps for the process (on Windows the one SetEnvironmentVariable changes,
// which a host built on another C runtime may use alone), so the module reads
// its settings the way every host can set them. The module decides what to
// read and when.
unsigned long FlorrimReadEnvironment(const char *name, char *buffer, unsigned long room);

#ifdef __cplusplus
}
#endif

#endif // FLORRIM_PLATFORM_CONFIGURATION_H
