/*
 * Gives the main window's view the product's context menu, and every other view none. For the main
 * view, each right-click collects the engine's items and their stock actions, hands them to
 * product_menu, and rebuilds the menu from the returned entries. Engine items are reused by index,
 * and separators and an Open Link in Browser item bound to one shared GSimpleAction are added. The
 * static_asserts tie the rule's EngineMenuAction values to the engine's, so the casts between them
 * keep their meaning.
 */
#include "app/main_window_menu.h"

#include "app/context_menu_rule.h"
#include "commands/window_labels.h"
#include "platform/link_opening.h"
#include "support/callback_guard.h"

#include <vector>

namespace app {
namespace {

// The engine's numbers are the rule's: checked here, where both are known.
#define VELMORA_SAME_ACTION(ours, engine) \
  static_assert(static_cast<int>(EngineMenuAction::ours) == WEBKIT_CONTEXT_MENU_ACTION_##engine)
// Each line fails the build if one of the rule's actions and the engine's stock action of the same
// name differ as numbers.
VELMORA_SAME_ACTION(no_action, NO_ACTION);
VELMORA_SAME_ACTION(open_link, OPEN_LINK);
VELMORA_SAME_ACTION(open_link_in_new_window, OPEN_LINK_IN_NEW_WINDOW);
VELMORA_SAME_ACTION(download_link_to_disk, DOWNLOAD_LINK_TO_DISK);
VELMORA_SAME_ACTION(copy_link_to_clipboard, COPY_LINK_TO_CLIPBOARD);
VELMORA_SAME_ACTION(open_image_in_new_window, OPEN_IMAGE_IN_NEW_WINDOW);
VELMORA_SAME_ACTION(download_image_to_disk, DOWNLOAD_IMAGE_TO_DISK);
VELMORA_SAME_ACTION(copy_image_to_clipboard, COPY_IMAGE_TO_CLIPBOARD);
VELMORA_SAME_ACTION(copy_image_url_to_clipboard, COPY_IMAGE_URL_TO_CLIPBOARD);
VELMORA_SAME_ACTION(open_frame_in_new_window, OPEN_FRAME_IN_NEW_WINDOW);
VELMORA_SAME_ACTION(go_back, GO_BACK);
VELMORA_SAME_ACTION(go_forward, GO_FORWARD);
VELMORA_SAME_ACTION(stop, STOP);
VELMORA_SAME_ACTION(reload, RELOAD);
VELMORA_SAME_ACTION(copy, COPY);
VELMORA_SAME_ACTION(cut, CUT);
VELMORA_SAME_ACTION(paste, PASTE);
VELMORA_SAME_ACTION(delete_selection, DELETE);
VELMORA_SAME_ACTION(select_all, SELECT_ALL);
VELMORA_SAME_ACTION(input_methods, INPUT_METHODS);
VELMORA_SAME_ACTION(unicode, UNICODE);
VELMORA_SAME_ACTION(spelling_guess, SPELLING_GUESS);
VELMORA_SAME_ACTION(no_guesses_found, NO_GUESSES_FOUND);
VELMORA_SAME_ACTION(ignore_spelling, IGNORE_SPELLING);
VELMORA_SAME_ACTION(learn_spelling, LEARN_SPELLING);
VELMORA_SAME_ACTION(ignore_grammar, IGNORE_GRAMMAR);
VELMORA_SAME_ACTION(font_menu, FONT_MENU);
VELMORA_SAME_ACTION(bold, BOLD);
VELMORA_SAME_ACTION(italic, ITALIC);
VELMORA_SAME_ACTION(underline, UNDERLINE);
VELMORA_SAME_ACTION(outline, OUTLINE);
VELMORA_SAME_ACTION(inspect_element, INSPECT_ELEMENT);
VELMORA_SAME_ACTION(open_video_in_new_window, OPEN_VIDEO_IN_NEW_WINDOW);
VELMORA_SAME_ACTION(open_audio_in_new_window, OPEN_AUDIO_IN_NEW_WINDOW);
VELMORA_SAME_ACTION(copy_video_link_to_clipboard, COPY_VIDEO_LINK_TO_CLIPBOARD);
VELMORA_SAME_ACTION(copy_audio_link_to_clipboard, COPY_AUDIO_LINK_TO_CLIPBOARD);
VELMORA_SAME_ACTION(toggle_media_controls, TOGGLE_MEDIA_CONTROLS);
VELMORA_SAME_ACTION(toggle_media_loop, TOGGLE_MEDIA_LOOP);
VELMORA_SAME_ACTION(enter_video_fullscreen, ENTER_VIDEO_FULLSCREEN);
VELMORA_SAME_ACTION(media_play, MEDIA_PLAY);
VELMORA_SAME_ACTION(media_pause, MEDIA_PAUSE);
VELMORA_SAME_ACTION(media_mute, MEDIA_MUTE);
VELMORA_SAME_ACTION(download_video_to_disk, DOWNLOAD_VIDEO_TO_DISK);
VELMORA_SAME_ACTION(download_audio_to_disk, DOWNLOAD_AUDIO_TO_DISK);
VELMORA_SAME_ACTION(insert_emoji, INSERT_EMOJI);
VELMORA_SAME_ACTION(paste_as_plain_text, PASTE_AS_PLAIN_TEXT);
VELMORA_SAME_ACTION(custom, CUSTOM);
#undef VELMORA_SAME_ACTION

// What the main window's menu needs besides the engine's menu: the action behind "Open Link in Browser" (the
// same path as a denied https navigation) and whether this is a development build.
struct MainMenu {
  // Made once per view and reused by every menu built for it; each new item carries its link as
  // the action's string parameter.
  support::GObjectPtr<GSimpleAction> open_in_browser;
  bool development = false;
};

void open_in_browser(GSimpleAction*, GVariant* address, gpointer) {
  // Only a string parameter is opened; an activation with any other parameter, or none, does
  // nothing.
  if (address && g_variant_is_of_type(address, G_VARIANT_TYPE_STRING)) {
    platform::open_with_default_handler(g_variant_get_string(address, nullptr));  // the outcome is not reported
  }
}

// Returning TRUE claims the signal, so no menu appears at all.
gboolean no_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) { return TRUE; }

// Replaces the engine's items with the product's; false when nothing is left to show.
bool make_product_menu(WebKitContextMenu* menu, WebKitHitTestResult* hit, const MainMenu* main) {
  std::vector<support::GObjectPtr<WebKitContextMenuItem>> items;
  std::vector<EngineMenuItem> kinds;
  for (GList* entry = webkit_context_menu_get_items(menu); entry; entry = entry->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(entry->data);
    // Retained, because remove_all below drops the menu's own references while these items are
    // still to be appended again.
    items.push_back(support::retain(item));
    kinds.push_back({static_cast<EngineMenuAction>(webkit_context_menu_item_get_stock_action(item)),
                     static_cast<bool>(webkit_context_menu_item_is_separator(item))});
  }
  // Only a link hit supplies an address; anywhere else the rule is given "".
  const char* link = webkit_hit_test_result_context_is_link(hit) ? webkit_hit_test_result_get_link_uri(hit) : nullptr;
  const auto entries = product_menu(kinds, {link ? link : "", main->development});
  // Returning false leaves the menu as the engine built it; the caller then claims the signal so
  // that it is not shown.
  if (entries.empty()) return false;
  webkit_context_menu_remove_all(menu);
  for (const MenuEntry& entry : entries) {
    switch (entry.kind) {
      case MenuEntry::Kind::engine_item:
        // entry.index is a position in kinds, which lines up with items because both were filled
        // in the same loop.
        webkit_context_menu_append(menu, items[entry.index].get());
        break;
      case MenuEntry::Kind::separator:
        webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
        break;
      case MenuEntry::Kind::open_link_in_browser:
        webkit_context_menu_append(
            menu, webkit_context_menu_item_new_from_gaction(G_ACTION(main->open_in_browser.get()),
                                                            "Open Link in Browser", g_variant_new_string(link)));
        break;
    }
  }
  return true;
}

gboolean product_menu_for(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit, gpointer data) {
  // TRUE (no menu) when nothing is left, and when something failed: never the engine's own menu.
  return support::guard(
      "the context menu",
      [&] { return make_product_menu(menu, hit, static_cast<const MainMenu*>(data)) ? FALSE : TRUE; }, TRUE);
}

void give_product_menu(WebKitWebView* view, bool development) {
  // Owned by the signal connection: the destroy notify below deletes it when the handler is
  // disconnected or the view is finalised.
  auto* main =
      new MainMenu{support::adopt(g_simple_action_new("open-link-in-browser", G_VARIANT_TYPE_STRING)), development};
  // One handler for the action, whichever menu item activates it.
  g_signal_connect(main->open_in_browser.get(), "activate", G_CALLBACK(support::guarded<&open_in_browser>), nullptr);
  g_signal_connect_data(
      view, "context-menu", G_CALLBACK(product_menu_for), main,
      +[](gpointer data, GClosure*) { delete static_cast<MainMenu*>(data); }, GConnectFlags(0));
}

}  // namespace

void install_context_menus(platform::Windows& windows, bool development) {
  // Every view created from now on gets exactly one of the two context-menu handlers, chosen by
  // its window label.
  windows.on_view_created([development](const platform::WebViewWindow& window) {
    if (window.label == commands::kMainLabel) {
      give_product_menu(window.view, development);
    } else {
      // No user data and no cleanup: no_menu reads nothing.
      g_signal_connect(window.view, "context-menu", G_CALLBACK(no_menu), nullptr);
    }
  });
}

}  // namespace app
