#include "shell/app_context.h"
#include "shell/dispatcher.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

// app_audio through the dispatcher: the raw body and the lower-case headers the bridge decoded.
TEST(SoundCommands, AppAudioAnswersFalseOrTheFailingCheck) {
  AppContext context{"live.velmora.desktop", "0.1.3", Channel{"https://app.velmora.live", "prod", "velmora"},
                     platform::make_permission_table("velmora-app://localhost", "https://app.velmora.live")};
  platform::StateRegistry records;
  Host host{context, records};
  auto call = [&host](platform::Invocation invocation) {
    std::pair<bool, std::string> reply;
    platform::Responder responder([&reply](bool ok, const std::string& json) { reply = {ok, json}; });
    invocation.command = "app_audio";
    invocation.window_label = "sound";
    EXPECT_TRUE(dispatch(std::move(invocation), responder, host));
    return reply;
  };
  using Reply = std::pair<bool, std::string>;

  platform::Invocation raw;
  raw.raw = true;
  raw.body.assign(65536, '\0');
  raw.headers = {{"x-velmora-stream", "3"}, {"x-velmora-rate", "44100"}};
  EXPECT_EQ(call(raw), Reply(true, "false"));

  platform::Invocation json;
  json.args = {{"x-velmora-stream", "3"}, {"x-velmora-rate", "44100"}};
  EXPECT_EQ(call(json), Reply(false, "\"body\""));

  raw.body.push_back('\0');
  EXPECT_EQ(call(raw), Reply(false, "\"size\""));
}

}  // namespace
}  // namespace shell
