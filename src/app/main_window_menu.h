// The windows' context menus: the main window's is the product's own (see context_menu_rule.h), with "Open Link
// in Browser" for an https link; the other windows, which nobody looks at, show none. A page that handles the
// contextmenu event itself keeps its own menu: the engine then asks for none.
#pragma once

#include "platform/windows.h"

namespace app {

// For every window created from now on. `development`: a development build, whose inspector item stays.
void install_context_menus(platform::Windows& windows, bool development);

}  // namespace app
