// Spelling checked in the pages' editable fields, in the user's languages where the system has a dictionary
// for them (the engine finds them through Enchant), else in English; with no dictionary at all, not checked.
#pragma once

#include <webkit2/webkit2.h>

namespace app {

// For every view of `context`.
void check_spelling(WebKitWebContext* context);

// The same once `first_view` has finished its first load (loaded or failed): loading the dictionaries holds the
// main thread for tens of milliseconds, which start-up needs for the first page. The context is kept until then.
void check_spelling_after_first_load(WebKitWebContext* context, WebKitWebView* first_view);

}  // namespace app
