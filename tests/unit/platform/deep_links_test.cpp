/*
 * Tests the deep-link side of the platform layer: picking links of the program's schemes out of a
 * command line, turning a JSON payload into a list of URLs or nothing, handing forwarded launches
 * to a listener, and the text of the scheme-handler desktop entry. The entry tests load that text
 * back into a GLib key file through Entry and read single keys of the Desktop Entry group, so they
 * check what a desktop reader sees rather than exact text. hrefs turns parsed URLs into their href
 * strings so every expectation is a plain string list.
 */
#include "platform/deep_links.h"

#include "support/glib_owners.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <memory>

namespace platform {
namespace {

// Keeps the order of the links, so every comparison below checks order as well.
std::vector<std::string> hrefs(const std::vector<support::Url>& links) {
  std::vector<std::string> out;
  for (const auto& link : links) out.push_back(link.href());
  return out;
}

TEST(DeepLinks, LinksAmongArgumentsAreAddressesOfOurSchemes) {
  const std::vector<std::string> schemes = {"velmora"};
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> links;
  } cases[] = {
      {{"/usr/bin/velmora"}, {}},
      {{"/usr/bin/velmora", "velmora://signed-in?state=a&ticket=b"}, {"velmora://signed-in?state=a&ticket=b"}},
      // The parser's form: the scheme in lower case, surrounding blanks gone.
      {{"velmora", " VELMORA://signed-in?x "}, {"velmora://signed-in?x"}},
      {{"velmora", "--hidden", "velmora://a", "https://app.velmora.live/", "velmora-dev://b", "velmora:opaque"},
       {"velmora://a", "velmora:opaque"}},
      {{"velmora", "velmora://a", "velmora://b"}, {"velmora://a", "velmora://b"}},
      {{"velmora", "signed-in?state=a", "velmora//signed-in", "/tmp/velmora://x"}, {}},
      // The program path is never a link, whatever it looks like.
      {{"velmora://signed-in"}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hrefs(links_in_arguments(c.arguments, schemes)), c.links) << ::testing::PrintToString(c.arguments);
  }
}

TEST(DeepLinks, APayloadIsAListOfValidAddressesOrNothing) {
  struct Case {
    const char* payload;
    std::optional<std::vector<std::string>> links;
  } cases[] = {
      {R"([])", std::vector<std::string>{}},
      {R"(["velmora://signed-in?state=a&ticket=b"])", std::vector<std::string>{"velmora://signed-in?state=a&ticket=b"}},
      {R"(["velmora://a", "https://example.com"])", std::vector<std::string>{"velmora://a", "https://example.com/"}},
      // One bad element spoils the whole list.
      {R"(["velmora://a", "not an address"])", std::nullopt},
      {R"(["velmora://a", 7])", std::nullopt},
      {R"(["velmora://a", null])", std::nullopt},
      {R"(["velmora://a", ["velmora://b"]])", std::nullopt},
      {R"("velmora://a")", std::nullopt},
      {R"({"url": "velmora://a"})", std::nullopt},
      {R"(["velmora://a")", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto links = links_in_payload(c.payload);
    // Presence is compared first so an expected nothing is never dereferenced.
    ASSERT_EQ(links.has_value(), c.links.has_value()) << c.payload;
    if (links) {
      EXPECT_EQ(hrefs(*links), *c.links) << c.payload;
    }
  }
}

TEST(DeepLinks, ForwardedArgumentsArriveAsOneNotification) {
  // The identity's third field is empty here; only the scheme list matters for what is delivered.
  DeepLinks deep_links({"live.velmora.desktop", "Velmora", ""}, {"velmora"});
  std::vector<std::vector<std::string>> delivered;
  deep_links.on_new_links([&](const std::vector<support::Url>& links) { delivered.push_back(hrefs(links)); });

  // A launch with no links must not call the listener at all, not even with an empty list.
  deep_links.examine_forwarded({"/usr/bin/velmora", "--hidden"});
  EXPECT_TRUE(delivered.empty()) << "a launch without links notifies nothing";
  // Two links among other arguments come in one call, in order, with "other" and the program path
  // dropped.
  deep_links.examine_forwarded({"/usr/bin/velmora", "velmora://a?x=1", "other", "velmora://b"});
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0], (std::vector<std::string>{"velmora://a?x=1", "velmora://b"}));
  // Links survive the trip through the payload unchanged.
  EXPECT_EQ(payload_of(*links_in_payload(R"(["velmora://a?q=%20+x"])")), R"(["velmora://a?q=%20+x"])");
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

// Loads entry text keeping translations; a failed load fails the test but leaves an empty key
// file, so later gets return nothing.
struct Entry {
  support::GKeyFilePtr file = support::new_key_file();

  explicit Entry(const std::string& text) {
    EXPECT_TRUE(g_key_file_load_from_data(file.get(), text.data(), text.size(), G_KEY_FILE_KEEP_TRANSLATIONS, nullptr))
        << text;
  }
  // A missing key gives nothing; a found value is copied out and the GLib string freed.
  std::optional<std::string> get(const char* key) const {
    gchar* value = g_key_file_get_string(file.get(), G_KEY_FILE_DESKTOP_GROUP, key, nullptr);
    if (!value) return std::nullopt;
    std::string out(value);
    g_free(value);
    return out;
  }
};

// Its first field is what the entry's Icon gets and its second the Name, as the first entry test
// checks.
const ProgramIdentity kIdentity{"live.velmora.desktop", "Velmora", "The dashboard"};

TEST(SchemeHandlerEntry, AFreshEntryStartsTheProgramWithOneLink) {
  // An empty existing text asks for a fresh entry. The path holds a space and a dollar sign: Exec
  // quotes the whole path, escapes the dollar with a backslash and adds %u for the single link.
  const Entry entry(scheme_handler_entry_text("", kIdentity, "/opt/a b/$x/velmora", {"velmora"}));
  EXPECT_EQ(entry.get("Type"), "Application");
  EXPECT_EQ(entry.get("Name"), "Velmora");
  EXPECT_EQ(entry.get("Icon"), "live.velmora.desktop");
  EXPECT_EQ(entry.get("Exec"), R"("/opt/a b/\$x/velmora" %u)");
  EXPECT_EQ(entry.get("MimeType"), "x-scheme-handler/velmora;");
}

// Only Exec, TryExec, Hidden and MimeType change among the keys checked: Hidden goes, MimeType
// keeps its own types and adds just the missing velmora-dev handler, and the comment, translations
// and other groups stay in the text.
TEST(SchemeHandlerEntry, AnInstalledEntryKeepsItsOwnKeys) {
  const std::string installed =
      "# installed by the package\n"
      "[Desktop Entry]\nType=Application\nName=Velmora\nName[de]=Velmora DE\nExec=/old/place/velmora %u\n"
      "TryExec=/old/place/velmora\nHidden=true\nCategories=AudioVideo;Video;\nKeywords=stream;obs;\n"
      "MimeType=text/x-velmora;x-scheme-handler/velmora;\nStartupWMClass=velmora\n"
      "[Desktop Action quit]\nName=Quit\nExec=/old/place/velmora --quit\n";
  const std::string text = scheme_handler_entry_text(installed, kIdentity, "/new/velmora", {"velmora", "velmora-dev"});
  const Entry entry(text);
  EXPECT_EQ(entry.get("Exec"), R"("/new/velmora" %u)");
  EXPECT_EQ(entry.get("TryExec"), "/new/velmora");
  EXPECT_EQ(entry.get("Hidden"), std::nullopt);
  EXPECT_EQ(entry.get("MimeType"), "text/x-velmora;x-scheme-handler/velmora;x-scheme-handler/velmora-dev;");
  EXPECT_EQ(entry.get("Categories"), "AudioVideo;Video;");
  EXPECT_EQ(entry.get("Keywords"), "stream;obs;");
  EXPECT_EQ(entry.get("StartupWMClass"), "velmora");
  EXPECT_NE(text.find("Name[de]=Velmora DE"), std::string::npos);
  EXPECT_NE(text.find("# installed by the package"), std::string::npos);
  EXPECT_NE(text.find("[Desktop Action quit]"), std::string::npos);
}

TEST(SchemeHandlerEntry, AnEntryThatDoesNotParseIsReplaced) {
  // Plain text, a key file without a Desktop Entry group and bytes that are not UTF-8 each give
  // the same entry as a fresh one.
  for (const char* existing : {"not a key file at all\n", "[Other Group]\nName=x\n", "\xff\xfe"}) {
    const Entry entry(scheme_handler_entry_text(existing, kIdentity, "/usr/bin/velmora", {"velmora"}));
    EXPECT_EQ(entry.get("Name"), "Velmora") << existing;
    EXPECT_EQ(entry.get("Exec"), R"("/usr/bin/velmora" %u)") << existing;
    EXPECT_EQ(entry.get("MimeType"), "x-scheme-handler/velmora;") << existing;
  }
}

}  // namespace
}  // namespace platform
