// Which items of the engine's context menu the main window shows: the editing, copying and spelling items stay,
// everything that would make the window act as a browser goes, and an https link gains "Open Link in Browser".
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace app {

// The engine's menu actions, with the engine's own numbers (the window's menu code checks each against
// WebKitContextMenuAction at compile time). A number not listed here is an action of a newer engine.
enum class EngineMenuAction : int {
  no_action = 0,
  open_link,
  open_link_in_new_window,
  download_link_to_disk,
  copy_link_to_clipboard,
  open_image_in_new_window,
  download_image_to_disk,
  copy_image_to_clipboard,
  copy_image_url_to_clipboard,
  open_frame_in_new_window,
  go_back,
  go_forward,
  stop,
  reload,
  copy,
  cut,
  paste,
  delete_selection,
  select_all,
  input_methods,
  unicode,
  spelling_guess,
  no_guesses_found,
  ignore_spelling,
  learn_spelling,
  ignore_grammar,
  font_menu,
  bold,
  italic,
  underline,
  outline,
  inspect_element,
  open_video_in_new_window,
  open_audio_in_new_window,
  copy_video_link_to_clipboard,
  copy_audio_link_to_clipboard,
  toggle_media_controls,
  toggle_media_loop,
  enter_video_fullscreen,
  media_play,
  media_pause,
  media_mute,
  download_video_to_disk,
  download_audio_to_disk,
  insert_emoji,
  paste_as_plain_text,
  custom = 10000,
};

struct EngineMenuItem {
  EngineMenuAction action = EngineMenuAction::no_action;
  bool separator = false;
};

struct MenuContext {
  std::string_view link;     // the address of the link under the pointer, "" when none
  bool development = false;  // a development build: the inspector's item stays
};

// One entry of the window's menu: an item of the engine's menu (by its index there), a separator, or our own item.
struct MenuEntry {
  enum class Kind { engine_item, separator, open_link_in_browser } kind = Kind::engine_item;
  std::size_t index = 0;  // for engine_item
  friend bool operator==(const MenuEntry&, const MenuEntry&) = default;
};

// Whether the main window keeps an item of this action.
bool keeps_menu_action(EngineMenuAction action, bool development);

// The window's menu made from the engine's: "Open Link in Browser" first for an https link, then the kept items
// in the engine's order. A separator stands where the engine had one (or several) between kept items, and after
// our item when engine items follow; never first or last. Empty: no menu at all.
std::vector<MenuEntry> product_menu(const std::vector<EngineMenuItem>& items, const MenuContext& context);

}  // namespace app
