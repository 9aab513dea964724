// Spelling checked in the pages' editable fields, in the user's languages where the system has a dictionary
// for them (the engine finds them through Enchant), else in English; with no dictionary at all, not checked.
#pragma once

#include <webkit2/webkit2.h>

namespace app {

// For every view of `context`.
void check_spelling(WebKitWebContext* context);

}  // namespace app
