/* The process environment through which a host configures the Florrim module.
 *
 * Plain C, shared by the module and by every host. The module reads these
 * variables once, when it is initialised (its first QIni request), and never
 * again: a host sets them in its own process environment before it sends
 * QIni (on Windows the one SetEnvironmentVariableA changes; the C runtime's
 * copy is not read). The names are the module's own, so no other host sets
 * them by accident.
 */
#ifndef FLORRIM_ENVIRONMENT_H
#define FLORRIM_ENVIRONMENT_H

/* The folder that every file operation must stay beneath (a host sets it to
 * the real path of its site). Unset or empty, paths are not confined. */
#define FLORRIM_CONFINEMENT_ROOT_VARIABLE "FLORRIM_CONFINEMENT_ROOT"

/* Beside the root: names beneath it are found only as written, rather than
 * as Windows finds them, in any ASCII letter case. On Windows the file
 * system always finds them in any case. */
#define FLORRIM_CASE_SENSITIVE_VARIABLE "FLORRIM_CASE_SENSITIVE"

/* Whether a switch variable's value (null when unset) turns it on: set, not
 * empty and not "0". */
#define FLORRIM_SWITCH_IS_ON(value) ((value) != 0 && (value)[0] != '\0' && !((value)[0] == '0' && (value)[1] == '\0'))

#endif /* FLORRIM_ENVIRONMENT_H */
