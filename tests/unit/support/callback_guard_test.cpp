// The guard at every callback boundary: what escapes a body never leaves the guard, the caller gets its
// fallback, and nothing it does on the way can end the program (not even with warnings made fatal).
#include "support/callback_guard.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// An empty type thrown by doubled_or_throw for zero, so the guard is also tested with something
// that does not derive from std::exception.
struct NotAnException {};

// The sign picks the outcome: 21 gives 42, a negative value throws std::invalid_argument, and zero
// throws NotAnException.
int doubled_or_throw(int value) {
  if (value < 0) throw std::invalid_argument("negative");
  if (value == 0) throw NotAnException{};
  return value * 2;
}

// Throws from a function with a gboolean result; through its guarded wrapper the caller sees
// FALSE.
gboolean idle_that_throws(gpointer) { throw std::bad_alloc(); }

// Counts the call before throwing, so the test can see the body ran once even though it never
// returns.
void throwing_void(int* calls) {
  ++*calls;
  throw std::runtime_error("from a void callback");
}

}  // namespace

TEST(CallbackGuard, BodiesThatThrowGiveTheFallback) {
  struct Case {
    const char* name;
    int input;
    int expected;
    bool failed;
  } cases[] = {
      {"returns normally", 21, 42, false},
      {"std::exception", -1, 7, true},
      {"anything else thrown", 0, 7, true},
  };
  for (const auto& c : cases) {
    bool on_failure_ran = false;
    // The escape counter only grows across tests, so each case compares the difference from its
    // own starting value.
    const unsigned long before = support::escaped_count();
    const int result = support::guard(
        "a test", [&] { return doubled_or_throw(c.input); }, 7, [&] { on_failure_ran = true; });
    EXPECT_EQ(result, c.expected) << c.name;
    EXPECT_EQ(on_failure_ran, c.failed) << c.name;
    EXPECT_EQ(support::escaped_count() - before, c.failed ? 1u : 0u) << c.name;
  }
}

TEST(CallbackGuard, AFailingFailureHandlerIsContainedToo) {
  const unsigned long before = support::escaped_count();
  const std::string result = support::guard(
      "a test", []() -> std::string { throw std::runtime_error("body"); }, std::string("fallback"),
      [] { throw std::logic_error("and the answer failed as well"); });
  EXPECT_EQ(result, "fallback");
  // Both the body and the failure handler throw, and each escape is counted once: two in all.
  EXPECT_EQ(support::escaped_count() - before, 2u);
}

TEST(CallbackGuard, GuardedCFunctionsKeepTheirSignature) {
  // What g_signal_connect and g_idle_add get: the same signature, the "not handled" value on failure.
  gboolean (*idle)(gpointer) = support::guarded<&idle_that_throws>;
  EXPECT_EQ(idle(nullptr), FALSE);
  int (*doubled)(int) = support::guarded<&doubled_or_throw>;
  EXPECT_EQ(doubled(4), 8);
  // A throw inside gives 0 for an int result, as it gives FALSE for a gboolean one.
  EXPECT_EQ(doubled(-4), 0);
  int calls = 0;
  void (*notify)(int*) = support::guarded<&throwing_void>;
  notify(&calls);
  EXPECT_EQ(calls, 1);
}

TEST(CallbackGuard, NoteIsADebugMessageEvenWhenWarningsAreFatal) {
  // As under G_DEBUG=fatal-warnings: a warning or critical would abort the test process here.
  struct Logged {
    GLogLevelFlags level;
    std::string message;
  };
  std::vector<Logged> logged;
  // Catches every level on this domain, including fatal and recursive messages, so each message is
  // recorded here instead of reaching a default handler that could abort.
  const guint handler = g_log_set_handler(
      "velmora", static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
      [](const gchar*, GLogLevelFlags level, const gchar* message, gpointer data) {
        static_cast<std::vector<Logged>*>(data)->push_back(
            {static_cast<GLogLevelFlags>(level & G_LOG_LEVEL_MASK), message ? message : ""});
      },
      &logged);
  const GLogLevelFlags old = g_log_set_always_fatal(
      static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL | G_LOG_FATAL_MASK));
  const unsigned long before = support::escaped_count();
  support::guard_void("a test", [] { throw std::runtime_error("bad bytes: \xff\xfe"); });
  // Restored before any assertion, because a failing ASSERT below returns early and would leave
  // the fatal mask and the handler in place.
  g_log_set_always_fatal(old);
  g_log_remove_handler("velmora", handler);

  EXPECT_EQ(support::escaped_count() - before, 1u);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].level, G_LOG_LEVEL_DEBUG);
  // The note is the "stopped an exception at" prefix, then the name given to guard_void, then
  // what(), with its bytes passed through unchanged.
  EXPECT_EQ(logged[0].message, "stopped an exception at a test: bad bytes: \xff\xfe");
}
