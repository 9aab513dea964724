/*
 * Checks that a Responder sends one reply through its callback. The first resolve or reject wins,
 * dropping it unanswered sends a rejection, abandon sends nothing, and a moved responder still
 * answers once.
 */
#include "platform/invocation.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace platform {
namespace {

struct Sent {
  bool ok;
  std::string json;
};

// The callback captures both arguments by reference, so they must outlive the returned Responder.
Responder recording(std::optional<Sent>& sent, int& count) {
  return Responder([&sent, &count](bool ok, const std::string& json) {
    sent = Sent{ok, json};
    ++count;
  });
}

TEST(Responder, SendsExactlyOneReply) {
  std::optional<Sent> sent;
  int count = 0;
  {
    Responder responder = recording(sent, count);
    nlohmann::ordered_json value;
    value["b"] = 1;
    value["a"] = "x";
    responder.resolve(value);
    // The responder has already answered, so this rejection is not sent.
    responder.reject("ignored");
  }
  EXPECT_EQ(count, 1);
  EXPECT_TRUE(sent->ok);
  // ordered_json keeps insertion order, so b precedes a.
  EXPECT_EQ(sent->json, R"({"b":1,"a":"x"})");  // keys keep the order they were given
}

TEST(Responder, ErrorIsSentAsJsonString) {
  std::optional<Sent> sent;
  int count = 0;
  recording(sent, count).reject("nothing to install");
  EXPECT_FALSE(sent->ok);
  EXPECT_EQ(sent->json, "\"nothing to install\"");
}

TEST(Responder, DroppedWithoutAnswerRejectsButAbandonedStaysSilent) {
  std::optional<Sent> sent;
  int count = 0;
  { Responder forgotten = recording(sent, count); }
  ASSERT_EQ(count, 1);
  EXPECT_FALSE(sent->ok);

  { recording(sent, count).abandon(); }
  // Still one: the abandoned responder sent nothing when it was destroyed.
  EXPECT_EQ(count, 1);
}

TEST(Responder, MovedResponderAnswersOnce) {
  std::optional<Sent> sent;
  int count = 0;
  Responder first = recording(sent, count);
  Responder second = std::move(first);
  second.resolve(nullptr);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(sent->json, "null");
}

}  // namespace
}  // namespace platform
