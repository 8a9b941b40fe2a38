// The region-preferences form: one checkbox per tag, and the saving of the submitted form.
//
// A tag's preference is named after the tag. Only the value "no" disables the
// tag; the module never stores "yes", enabling a tag removes its preference.
#ifndef FLORRIM_MODULE_PREFERENCES_H
#define FLORRIM_MODULE_PREFERENCES_H

#include <florrim/abi.h>

#include "foundation/string.h"

namespace florrim::module {

// Appends the form's HTML to text; a box is ticked when its preference reads "yes" exactly.
void BuildPreferencesForm(const QUIBRequest &request, QUIBString &text);
// Stores "no" for every tag whose field is missing, empty or "no", and removes the others' preferences.
void SavePreferences(const QUIBRequest &request);

} // namespace florrim::module

#endif
