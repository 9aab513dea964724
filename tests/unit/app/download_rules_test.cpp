/*
 * Tests saves_download and is_attachment. By these cases, a file is saved only from the main
 * window while its page is on the dashboard's origin, and only when the download address (or the
 * origin inside a blob address) and any referrer are that same origin. It also tests whether a
 * Content-Disposition value counts as an attachment.
 */
#include "app/download_rules.h"

#include <gtest/gtest.h>

namespace app {
namespace {

// The origin that is passed as the dashboard. kLive is a page on it, used as the window's page and
// often as the referrer.
constexpr const char* kDashboard = "http://127.0.0.1:47820";
constexpr const char* kLive = "http://127.0.0.1:47820/live";

TEST(DownloadRules, OnlyTheDashboardsOwnPageSavesFiles) {
  // A request's fields, in order: whether it comes from the main window (false for the sound
  // window), the page the window shows, the download address, and the referrer, with "" for none.
  struct Case {
    const char* what;
    DownloadRequest request;
    bool saved;
  } cases[] = {
      {"a file of the dashboard", {true, kLive, "http://127.0.0.1:47820/export.csv", kLive}, true},
      {"a file it made", {true, kLive, "blob:http://127.0.0.1:47820/0b1c-22", ""}, true},
      {"without a referrer", {true, kLive, "http://127.0.0.1:47820/export.csv", ""}, true},
      {"its origin as the referrer",
       {true, kLive, "http://127.0.0.1:47820/export.csv", "http://127.0.0.1:47820/"},
       true},
      // A frame of another origin offers its own addresses, or has its own referrer.
      {"a frame's own file",
       {true, kLive, "http://localhost:47820/evil.desktop", "http://localhost:47820/frame"},
       false},
      {"a file a frame made", {true, kLive, "blob:http://localhost:47820/0b1c-22", ""}, false},
      {"the dashboard's file, asked for by a frame",
       {true, kLive, "http://127.0.0.1:47820/export.csv", "http://localhost:47820/"},
       false},
      {"a data: address: any frame can make one", {true, kLive, "data:text/plain,x", ""}, false},
      {"a file elsewhere", {true, kLive, "https://cdn.example/file.zip", kLive}, false},
      {"another port", {true, kLive, "http://127.0.0.1:47821/file", kLive}, false},
      {"https on the same host", {true, kLive, "https://127.0.0.1:47820/file", kLive}, false},
      // Not the dashboard's page, or not the main window.
      {"the start page", {true, "velmora-app://localhost/index.html", "http://127.0.0.1:47820/file", ""}, false},
      {"another page in the window", {true, "https://www.velmora.live/", "http://127.0.0.1:47820/file", ""}, false},
      {"no page yet", {true, "", "http://127.0.0.1:47820/file", ""}, false},
      {"the sound window", {false, kLive, "blob:http://127.0.0.1:47820/0b1c-22", ""}, false},
      {"an address that does not parse", {true, kLive, "not an address", ""}, false},
      {"a referrer that does not parse", {true, kLive, "http://127.0.0.1:47820/file", "::"}, false},
  };
  // Each case uses the same dashboard origin. Scheme, host and port must all match: localhost,
  // another port or https on the same host each fail.
  for (const auto& c : cases) EXPECT_EQ(saves_download(c.request, kDashboard), c.saved) << c.what;
  // A dashboard value that is no origin saves nothing, even for matching opaque addresses.
  EXPECT_FALSE(saves_download({true, "data:text/html,x", "data:text/plain,x", ""}, "data:text/html,x"));
}

TEST(DownloadRules, AttachmentAsTheEngineReadsIt) {
  struct Case {
    const char* header;
    bool attachment;
  } cases[] = {
      {"attachment", true},
      {"attachment; filename=\"x.desktop\"", true},
      {"ATTACHMENT;filename=x", true},
      {"  attachment\t; filename=x", true},
      {"inline", false},
      {"inline; filename=\"attachment\"", false},
      {"", false},
      {"attachments", false},
      {"attach ment", false},
      {"form-data; name=attachment", false},
  };
  // Case and whitespace around the first token do not matter, but that token must be exactly
  // "attachment". So "attachments", "attach ment" and an "attachment" that appears only later in
  // the value do not count.
  for (const auto& c : cases) EXPECT_EQ(is_attachment(c.header), c.attachment) << c.header;
}

}  // namespace
}  // namespace app
