// When a dying page is reloaded, and which failed loads fall back to the start page.
#include "shell/recovery.h"

#include "shell/crash_loop.h"
#include "shell/hang_check.h"

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

using namespace std::chrono_literals;

TEST(CrashLoopGuard, ThirdEndWithinAMinuteStopsTheReloads) {
  shell::CrashLoopGuard guard;
  const auto t0 = shell::CrashLoopGuard::Clock::now();
  EXPECT_TRUE(guard.record_end(t0));
  EXPECT_TRUE(guard.record_end(t0 + 20s));
  EXPECT_FALSE(guard.record_end(t0 + 50s));
  // Still in a loop while three ends stay within a minute of each other.
  EXPECT_FALSE(guard.record_end(t0 + 70s));
  // Once the ends are spread out again, reloading resumes.
  EXPECT_TRUE(guard.record_end(t0 + 200s));
  EXPECT_TRUE(guard.record_end(t0 + 261s));
}

TEST(CrashLoopGuard, EndsAMinuteApartNeverTripIt) {
  shell::CrashLoopGuard guard;
  const auto t0 = shell::CrashLoopGuard::Clock::now();
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(guard.record_end(t0 + i * 31s)) << i;
}

// Ticks every 10 s, as the windows do. A page that answers is asked again at the next tick; one that has left a
// question open for 30 s is ended.
TEST(HangCheck, AQuestionLeftOpenForTheLimitEndsTheWebProcess) {
  using Step = shell::HangCheck::Step;
  shell::HangCheck check;
  const auto t0 = shell::HangCheck::Clock::now();
  EXPECT_EQ(check.tick(t0), Step::ask);
  const auto first = check.question();
  check.answered(first);
  EXPECT_EQ(check.tick(t0 + 10s), Step::ask);
  // No answer from here on: the page's script has not returned.
  EXPECT_EQ(check.tick(t0 + 20s), Step::nothing);
  EXPECT_EQ(check.tick(t0 + 30s), Step::nothing);
  check.answered(first);  // a late answer to an earlier question says nothing of this one
  EXPECT_EQ(check.tick(t0 + 39s), Step::nothing);
  EXPECT_EQ(check.tick(t0 + 40s), Step::end_web_process);
  // Once ended, the new page is asked afresh.
  check.restart();
  EXPECT_EQ(check.tick(t0 + 50s), Step::ask);
}

TEST(HangCheck, APageChangeOrADialogIsNoHang) {
  using Step = shell::HangCheck::Step;
  const auto t0 = shell::HangCheck::Clock::now();
  {
    // The question was asked of a page that has since gone; its answer never comes, and is not owed.
    shell::HangCheck check;
    EXPECT_EQ(check.tick(t0), Step::ask);
    const auto to_old_page = check.question();
    check.restart();
    EXPECT_EQ(check.tick(t0 + 10s), Step::ask);
    check.answered(to_old_page);
    EXPECT_EQ(check.tick(t0 + 40s), Step::end_web_process);  // the new page's question is still open
  }
  for (const bool asked_before_the_dialog : {true, false}) {
    // An alert waits on the user for minutes, whether or not a question was open when it came; once the page
    // answers again, it is held to the limit again.
    shell::HangCheck check;
    EXPECT_EQ(check.tick(t0), Step::ask);
    if (!asked_before_the_dialog) check.answered(check.question());
    check.dialog_shown();
    for (auto later = 10s; later <= 600s; later += 10s) {
      const Step step = check.tick(t0 + later);
      EXPECT_NE(step, Step::end_web_process) << asked_before_the_dialog << " " << later.count();
    }
    check.answered(check.question());
    EXPECT_EQ(check.tick(t0 + 610s), Step::ask);
    EXPECT_EQ(check.tick(t0 + 640s), Step::end_web_process) << asked_before_the_dialog;
  }
}

TEST(Recovery, OnlyLoadsThatFailedOnTheNetworkFallBack) {
  struct Case {
    GQuark domain;
    int code;
    bool falls_back;
  } cases[] = {
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_TRANSPORT, true},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED, true},
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, true},
      {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, true},
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, true},
      {G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, true},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, false},  // another navigation took over
      {G_IO_ERROR, G_IO_ERROR_CANCELLED, false},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL, false},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, false},  // our own refusal
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI, false},
      {WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_NETWORK, false},
  };
  for (const auto& c : cases) {
    GError* error = g_error_new_literal(c.domain, c.code, "x");
    EXPECT_EQ(shell::failed_on_the_network(error), c.falls_back) << g_quark_to_string(c.domain) << " " << c.code;
    g_error_free(error);
  }
  EXPECT_FALSE(shell::failed_on_the_network(nullptr));
}
