#include "sound/commands.h"

#include "dispatch_call.h"
#include "platform/windows.h"

#include <gtest/gtest.h>

namespace sound {
namespace {

// app_audio through the command table: the raw body and the lower-case headers the bridge decoded.
TEST(SoundCommands, AppAudioAnswersFalseOrTheFailingCheck) {
  const commands::Channel channel = dispatch_call::production_channel();
  platform::Windows windows({}, nullptr);
  const std::optional<std::string> no_directory;
  const commands::CommandTable table = dispatch_call::commands_of(register_commands, windows, channel, no_directory);
  using dispatch_call::Reply;
  auto call = [&table](platform::Invocation invocation) {
    invocation.command = "app_audio";
    invocation.window_label = "sound";
    const auto outcome = dispatch_call::dispatch(table, std::move(invocation));
    EXPECT_TRUE(outcome.handled);
    return outcome.reply.value_or(Reply{});
  };

  platform::Invocation raw;
  raw.raw = true;
  raw.body.assign(65536, '\0');
  raw.headers = {{"x-velmora-stream", "3"}, {"x-velmora-rate", "44100"}};
  EXPECT_EQ(call(raw), (Reply{true, "false"}));

  platform::Invocation json;
  json.args = {{"x-velmora-stream", "3"}, {"x-velmora-rate", "44100"}};
  EXPECT_EQ(call(json), (Reply{false, "\"body\""}));

  raw.body.push_back('\0');
  EXPECT_EQ(call(raw), (Reply{false, "\"size\""}));
}

}  // namespace
}  // namespace sound
