// The module's configuration: what the host set in the process environment, read once and handed down.
#ifndef FLORRIM_MODULE_CONFIGURATION_H
#define FLORRIM_MODULE_CONFIGURATION_H

namespace florrim::module {

// At the first initialisation of the process, reads the confinement root and
// the letter-case switch (<florrim/environment.h>) and hands them to the
// platform layer; later calls do nothing, so a root once in force stays, as
// requests of other threads may be inside the layer. With no root named the
// platform is left as it is (not confined, unless a test of the module's
// parts set a root itself).
void ConfigureOnce();

} // namespace florrim::module

#endif // FLORRIM_MODULE_CONFIGURATION_H
