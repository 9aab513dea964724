#include "app/context_menu_rule.h"

#include "support/url.h"

namespace app {
namespace {

bool is_https_link(std::string_view link) {
  if (link.empty()) return false;
  const auto address = support::Url::parse(link);
  return address && address->scheme() == "https";
}

}  // namespace

bool keeps_menu_action(EngineMenuAction action, bool development) {
  using enum EngineMenuAction;
  switch (action) {
    // Editing.
    case cut:
    case copy:
    case paste:
    case paste_as_plain_text:
    case delete_selection:
    case select_all:
    case insert_emoji:
    case input_methods:
    case unicode:
    // Copying what is under the pointer.
    case copy_link_to_clipboard:
    case copy_image_to_clipboard:
    // Spelling.
    case spelling_guess:
    case no_guesses_found:
    case ignore_spelling:
    case learn_spelling:
    case ignore_grammar:
      return true;
    case inspect_element:
      return development;
    // Browsing, opening or saving elsewhere, media controls the page did not offer, rich-text styling the
    // dashboard has no use for, and anything unknown.
    default:
      return false;
  }
}

std::vector<MenuEntry> product_menu(const std::vector<EngineMenuItem>& items, const MenuContext& context) {
  std::vector<MenuEntry> entries;
  if (is_https_link(context.link)) entries.push_back({MenuEntry::Kind::open_link_in_browser, 0});
  bool separate = !entries.empty();  // our item stands apart from the engine's
  for (std::size_t index = 0; index < items.size(); ++index) {
    const EngineMenuItem& item = items[index];
    if (item.separator) {
      separate = !entries.empty();
      continue;
    }
    if (!keeps_menu_action(item.action, context.development)) continue;
    if (separate) entries.push_back({MenuEntry::Kind::separator, 0});
    entries.push_back({MenuEntry::Kind::engine_item, index});
    separate = false;
  }
  return entries;
}

}  // namespace app
