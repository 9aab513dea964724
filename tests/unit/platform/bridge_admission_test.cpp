// One admission for both ways a call arrives: each check refuses in its turn, with the answer each transport
// gives, and a refused call's body is never read.
#include "platform/bridge_admission.h"

#include "platform/bridge_request.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace platform {
namespace {

// kLocal is the table's own origin and kRemote the one origin the "remote" entry lists; cases use
// them as the request origin.
constexpr const char* kLocal = "velmora-app://localhost";
constexpr const char* kRemote = "https://app.example";

// Built once and shared by every case. As the cases use it, app_info is admitted from kLocal on
// window "main", set_live from kRemote on "main", and app_audio from kLocal as a raw call.
const PermissionTable& table() {
  static const PermissionTable permissions(kLocal, {"app_info", "set_live", "app_audio"},
                                           {{"local", {"main"}, true, {}, {"allow-app-info", "allow-app-audio"}},
                                            {"remote", {"main"}, false, {kRemote}, {"allow-set-live"}}});
  return permissions;
}

// One request and the admission expected for it; stage, status and text are checked only when
// stage is set.
struct Case {
  const char* what;
  std::string path;
  std::optional<std::string> window;
  std::string origin;
  std::optional<std::string> method;  // nothing: the channel
  std::string body;
  std::optional<RefusalStage> stage;  // nothing: admitted (a call, or a preflight for OPTIONS)
  unsigned status;
  std::string text;
};

// Runs one case, noting every limit the body was read with.
Admission run(const Case& c, std::vector<std::size_t>& reads) {
  // Starts with no method, a JSON content type and no headers; only a case with a method sets one,
  // so the others arrive as channel messages.
  CallRequest request{c.path, c.window, c.origin, std::nullopt, "application/json", {}, {}};
  if (c.method) request.method = *c.method;
  // Records each limit admit asks for and hands back the whole body whatever the limit, so a body
  // one byte over still arrives in full and the refusal with 413 is admit's own check.
  request.read_body = [&reads, &c](std::size_t limit) {
    reads.push_back(limit);
    return c.body;
  };
  return admit(table(), std::move(request));
}

TEST(BridgeAdmission, EachCheckRefusesInItsTurn) {
  // kMaxJsonBody + 1 spaces: the smallest body that must be refused as too large.
  const std::string big(kMaxJsonBody + 1, ' ');
  // Rows run in the order of the stage meant to refuse: name, grant, method, body. Some carry a
  // fault for a later stage as well (no window on a bad name, body "[1]" on a GET) to show the
  // earlier check wins.
  const std::vector<Case> cases = {
      {"granted call", "/app_info", "main", kLocal, "POST", "", std::nullopt, 0, ""},
      {"granted on the channel", "/set_live", "main", kRemote, std::nullopt, R"({"live":true})", std::nullopt, 0, ""},
      {"percent-encoded name", "/app%5Finfo", "main", kLocal, "POST", "{}", std::nullopt, 0, ""},
      {"preflight", "/app_info", "main", kLocal, "OPTIONS", "", std::nullopt, 0, ""},
      {"not a name, before the window", "/App-Info", std::nullopt, "", "POST", "", RefusalStage::name, 400,
       kNotACommandName},
      {"empty path", "", "main", kLocal, std::nullopt, "", RefusalStage::name, 400, kNotACommandName},
      {"no window", "/app_info", std::nullopt, kLocal, "POST", "", RefusalStage::grant, 403,
       "command app_info not allowed on window (none) for origin velmora-app://localhost"},
      {"no origin", "/app_info", "main", "", "POST", "", RefusalStage::grant, 403,
       "command app_info not allowed on window main for origin (none)"},
      {"opaque origin", "/app_info", "main", "null", std::nullopt, "", RefusalStage::grant, 403,
       "command app_info not allowed on window main for origin null"},
      {"other window", "/app_info", "sound", kLocal, "POST", "", RefusalStage::grant, 403,
       "command app_info not allowed on window sound for origin velmora-app://localhost"},
      {"not granted to the origin", "/app_info", "main", kRemote, std::nullopt, "", RefusalStage::grant, 403,
       "command app_info not allowed on window main for origin https://app.example"},
      {"unknown command", "/nope", "main", kLocal, "POST", "", RefusalStage::grant, 403,
       "command nope not allowed on window main for origin velmora-app://localhost"},
      {"preflight of a refused call", "/app_info", "main", kRemote, "OPTIONS", "", RefusalStage::grant, 403,
       "command app_info not allowed on window main for origin https://app.example"},
      {"GET, before the body", "/app_info", "main", kLocal, "GET", "[1]", RefusalStage::method, 405,
       "command app_info must be called with POST"},
      {"no method", "/app_info", "main", kLocal, "", "", RefusalStage::method, 405,
       "command app_info must be called with POST"},
      {"body not an object", "/app_info", "main", kLocal, "POST", "[1]", RefusalStage::body, 400,
       "invalid args for command app_info: not a JSON object"},
      {"channel body not an object", "/set_live", "main", kRemote, std::nullopt, "true", RefusalStage::body, 400,
       "invalid args for command set_live: not a JSON object"},
      {"body too large", "/app_info", "main", kLocal, "POST", big, RefusalStage::body, 413, kBodyTooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::size_t> reads;
    const Admission admission = run(c, reads);
    // A refusal lets the page read its text only at the body stage, and the body is read exactly
    // once there and never before; "GET, before the body" reads nothing although its "[1]" would
    // also fail.
    if (c.stage) {
      ASSERT_TRUE(std::holds_alternative<CallRefusal>(admission));
      const auto& refused = std::get<CallRefusal>(admission);
      EXPECT_EQ(refused.stage, *c.stage);
      EXPECT_EQ(refused.status, c.status);
      EXPECT_EQ(refused.text, c.text);
      EXPECT_EQ(refused.page_may_read(), *c.stage == RefusalStage::body);
      EXPECT_EQ(reads.size(), *c.stage == RefusalStage::body ? 1u : 0u);
    } else if (c.method == "OPTIONS") {
      EXPECT_TRUE(std::holds_alternative<Preflight>(admission));
      EXPECT_TRUE(reads.empty());
    } else {
      ASSERT_TRUE(std::holds_alternative<Invocation>(admission));
      const auto& call = std::get<Invocation>(admission);
      // Only the percent-encoded row names its command differently from the path without its
      // slash: it must decode to app_info.
      EXPECT_EQ(call.command, c.path.substr(1) == "app%5Finfo" ? "app_info" : c.path.substr(1));
      EXPECT_EQ(call.window_label, *c.window);
      EXPECT_EQ(call.origin, c.origin);
      EXPECT_FALSE(call.raw);
      // Arguments equal what arguments_from_body makes of the same body, so the empty body of the
      // first row gives the same arguments as an empty body would there.
      EXPECT_EQ(call.args, *arguments_from_body(c.body));
      // An admitted JSON call reads its body once, capped at the JSON limit.
      EXPECT_EQ(reads, std::vector<std::size_t>{kMaxJsonBody});
    }
  }
}

// A raw call takes its body as it came, read only one byte past the raw limit, and the request's headers.
TEST(BridgeAdmission, RawCallsKeepBodyAndHeaders) {
  // The body holds a NUL and a 0xff byte, which no JSON parse would accept; the explicit length of
  // 3 keeps the NUL in the string.
  std::vector<std::size_t> reads;
  CallRequest request{"/app_audio", "main", kLocal, "POST", "application/octet-stream",
                      {{"x-velmora-stream", "7"}}, [&reads](std::size_t limit) {
                        reads.push_back(limit);
                        return std::string("\0\xff[", 3);
                      }};
  const Admission admission = admit(table(), std::move(request));
  ASSERT_TRUE(std::holds_alternative<Invocation>(admission));
  const auto& call = std::get<Invocation>(admission);
  EXPECT_TRUE(call.raw);
  // The raw bytes come through unchanged instead of as parsed arguments.
  EXPECT_EQ(call.body, std::string("\0\xff[", 3));
  EXPECT_EQ(call.headers.at("x-velmora-stream"), "7");
  // Unlike the JSON rows, the single read is capped at kMaxRawBody.
  EXPECT_EQ(reads, std::vector<std::size_t>{kMaxRawBody});
}

}  // namespace
}  // namespace platform
