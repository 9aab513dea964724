/*
 * Tests which engine context-menu actions the product keeps, where its own "open link in browser"
 * entry goes, and how separators are tidied. shown() turns product_menu's entries into strings so
 * that each case compares one vector. Each engine entry points back into the input list by index,
 * so the expected strings are the kept actions' numbers in the engine's order.
 */
#include "app/context_menu_rule.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace app {
namespace {

using enum EngineMenuAction;
// The item these tests use for an engine separator: it has no action and its flag is set.
constexpr EngineMenuItem kSeparator{no_action, true};

// The window's menu as text: the engine's items by their action number, "---" and "browser" for ours.
std::vector<std::string> shown(const std::vector<EngineMenuItem>& items, std::string_view link = "",
                               bool development = false) {
  std::vector<std::string> out;
  // The link is the address under the pointer, with "" for none. `at` throws if an entry's index
  // lies outside `items`, which fails the test rather than reading past the list.
  for (const MenuEntry& entry : product_menu(items, {link, development})) {
    if (entry.kind == MenuEntry::Kind::separator) out.push_back("---");
    if (entry.kind == MenuEntry::Kind::open_link_in_browser) out.push_back("browser");
    if (entry.kind == MenuEntry::Kind::engine_item) {
      out.push_back(std::to_string(static_cast<int>(items.at(entry.index).action)));
    }
  }
  return out;
}

// The number shown() prints for an engine action, so the expected lists can be written by name.
std::string n(EngineMenuAction action) { return std::to_string(static_cast<int>(action)); }

TEST(ContextMenuRule, KeepsEditingCopyingAndSpellingDropsEverythingElse) {
  // Every other action of the engine goes: browsing, opening or saving in a new window, media controls, rich-text
  // styling, the engine's custom items, and numbers a newer engine may add.
  const std::set<EngineMenuAction> kept{cut,
                                        copy,
                                        paste,
                                        paste_as_plain_text,
                                        delete_selection,
                                        select_all,
                                        insert_emoji,
                                        input_methods,
                                        unicode,
                                        copy_link_to_clipboard,
                                        copy_image_to_clipboard,
                                        spelling_guess,
                                        no_guesses_found,
                                        ignore_spelling,
                                        learn_spelling,
                                        ignore_grammar};
  // Each number from 0 to three past paste_as_plain_text is checked with development off. Numbers
  // past the known actions, as a newer engine may send, must be dropped like every action that is
  // not in `kept`.
  for (int number = 0; number <= static_cast<int>(paste_as_plain_text) + 3; ++number) {
    const auto action = static_cast<EngineMenuAction>(number);
    EXPECT_EQ(keeps_menu_action(action, false), kept.count(action) == 1) << number;
  }
  // custom is checked on its own, apart from the numbered loop.
  EXPECT_FALSE(keeps_menu_action(custom, false));
  // The inspector only in development builds.
  EXPECT_FALSE(keeps_menu_action(inspect_element, false));
  EXPECT_TRUE(keeps_menu_action(inspect_element, true));
}

TEST(ContextMenuRule, BuildsTheWindowsMenu) {
  // Each case gives the engine's items, the link ("" when there is none) and the expected menu.
  // Development stays off in all of them.
  struct Case {
    const char* what;
    std::vector<EngineMenuItem> items;
    std::string link;
    std::vector<std::string> expected;
  } cases[] = {
      {"the page's menu: browsing only, so none at all",
       {{go_back}, {go_forward}, {reload}, kSeparator, {inspect_element}},
       "",
       {}},
      {"a text field: editing and spelling, separators where the engine had them",
       {{spelling_guess},
        {spelling_guess},
        kSeparator,
        {ignore_spelling},
        {learn_spelling},
        kSeparator,
        {cut},
        {copy},
        {paste},
        {delete_selection},
        kSeparator,
        {select_all}},
       "",
       {n(spelling_guess), n(spelling_guess), "---", n(ignore_spelling), n(learn_spelling), "---", n(cut), n(copy),
        n(paste), n(delete_selection), "---", n(select_all)}},
      {"an https link: ours first, then copy link; the browser's items and their separators go",
       {{open_link},
        {open_link_in_new_window},
        {download_link_to_disk},
        {copy_link_to_clipboard},
        kSeparator,
        kSeparator,
        {reload},
        kSeparator},
       "https://www.example.com/a",
       {"browser", "---", n(copy_link_to_clipboard)}},
      {"an https link with nothing of the engine's kept: ours alone, no separator",
       {{open_link_in_new_window}, kSeparator, {go_back}},
       "https://velmora.live/",
       {"browser"}},
      {"an http link: nothing of ours",
       {{open_link}, {copy_link_to_clipboard}},
       "http://example.com/",
       {n(copy_link_to_clipboard)}},
      {"a mailto link: nothing of ours",
       {{copy_link_to_clipboard}},
       "mailto:a@example.com",
       {n(copy_link_to_clipboard)}},
      {"a link that does not parse: nothing of ours",
       {{copy_link_to_clipboard}},
       "https://",
       {n(copy_link_to_clipboard)}},
      {"an image: copy image, not its address or a new window",
       {{open_image_in_new_window}, {download_image_to_disk}, {copy_image_url_to_clipboard}, {copy_image_to_clipboard}},
       "",
       {n(copy_image_to_clipboard)}},
      {"a video: media controls go",
       {{toggle_media_controls}, {media_play}, {enter_video_fullscreen}, {copy}},
       "",
       {n(copy)}},
      {"leading, doubled and trailing separators go",
       {kSeparator, {copy}, kSeparator, {reload}, kSeparator, {select_all}, kSeparator},
       "",
       {n(copy), "---", n(select_all)}},
  };
  // With development off, inspect_element in the first case goes too, so a menu of browsing items
  // alone comes out empty.
  for (const auto& c : cases) EXPECT_EQ(shown(c.items, c.link), c.expected) << c.what;
}

// The same three items with and without development. The separator survives only while a kept item
// follows it, so without the inspector the menu is copy alone.
TEST(ContextMenuRule, InspectorStaysInDevelopmentBuilds) {
  const std::vector<EngineMenuItem> items{{copy}, kSeparator, {inspect_element}};
  EXPECT_EQ(shown(items, "", true), (std::vector<std::string>{n(copy), "---", n(inspect_element)}));
  EXPECT_EQ(shown(items, "", false), (std::vector<std::string>{n(copy)}));
}

}  // namespace
}  // namespace app
