// The moment the main window's first page first painted, on the debug log (G_MESSAGES_DEBUG=velmora), as the web
// engine's own paint timing saw it: the end of start-up's timeline, whose steps the debug log notes as
// "start-up: <step>" lines. Costs nothing when the debug log is off.
#pragma once

#include <webkit2/webkit2.h>

namespace app {

// Notes the first contentful paint of the first page `view` commits ("start-up: first paint of <address> at <s>
// s since the epoch"); a page that leaves before it paints notes nothing.
void note_first_paint(WebKitWebView* view);

}  // namespace app
