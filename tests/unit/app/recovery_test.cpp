// When a dying page is reloaded, and which failed loads fall back to the start page.
#include "app/recovery.h"

#include "app/crash_loop.h"
#include "app/hang_check.h"

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <vector>

using namespace std::chrono_literals;

TEST(CrashLoopBrake, ThirdEndWithinAMinuteStopsTheReloads) {
  app::CrashLoopBrake brake;
  const auto t0 = app::CrashLoopBrake::Clock::now();
  EXPECT_TRUE(brake.record_end(t0));
  EXPECT_TRUE(brake.record_end(t0 + 20s));
  EXPECT_FALSE(brake.record_end(t0 + 50s));
  // Still in a loop while three ends stay within a minute of each other.
  EXPECT_FALSE(brake.record_end(t0 + 70s));
  // Once the ends are spread out again, reloading resumes.
  EXPECT_TRUE(brake.record_end(t0 + 200s));
  EXPECT_TRUE(brake.record_end(t0 + 261s));
}

TEST(CrashLoopBrake, EndsAMinuteApartNeverTripIt) {
  app::CrashLoopBrake brake;
  const auto t0 = app::CrashLoopBrake::Clock::now();
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(brake.record_end(t0 + i * 31s)) << i;
}

// The back-off, as a table: each row a hang that started `healthy_for` after the previous end (how long the
// reloaded page answered before it hung again) and the limit it is held to.
TEST(HangBackoff, APageThatHangsAgainSoonIsGivenTwiceAsLongUpToTenMinutes) {
  struct Row {
    std::chrono::seconds healthy_for;
    std::chrono::seconds limit;
  };
  const Row rows[] = {
      {0s, 30s},     // the first hang
      {5s, 60s},     // hangs again right after its reload
      {5s, 120s},    //
      {1min, 240s},  //
      {9min, 480s},  // answered for nine minutes: not yet healthy
      {5s, 600s},    // the cap
      {5s, 600s},    // and it stays there
      {10min, 30s},  // ten minutes of answers: a fresh start
      {5s, 60s},     //
      {1h, 30s},     //
  };
  app::HangBackoff backoff;
  auto now = app::HangBackoff::Clock::now();
  int index = 0;
  for (const auto& row : rows) {
    const auto hung_since = now + row.healthy_for;
    EXPECT_EQ(backoff.limit(hung_since), row.limit) << "row " << index;
    now = hung_since + backoff.limit(hung_since);
    backoff.ended(hung_since, now);
    ++index;
  }
}

TEST(HangBackoff, TheBaseAndTheCapAreGiven) {
  using namespace std::chrono;
  // A test build's short base (VELMORA_TEST_HANG_BASE_SECONDS) steps the same way, up to the same cap.
  app::HangBackoff backoff(3s);
  auto now = app::HangBackoff::Clock::now();
  std::vector<seconds::rep> limits;
  for (int i = 0; i < 10; ++i) {
    const auto limit = backoff.limit(now);
    limits.push_back(duration_cast<seconds>(limit).count());
    backoff.ended(now, now + limit);
    now += limit + 1s;
  }
  EXPECT_EQ(limits, (std::vector<seconds::rep>{3, 6, 12, 24, 48, 96, 192, 384, 600, 600}));
  // A cap below the base is the base.
  app::HangBackoff flat(30s, 10s);
  flat.ended(now, now + 30s);
  EXPECT_EQ(flat.limit(now + 31s), 30s);
}

// Ticks every 10 s, as the windows do. A page that answers is asked again at the next tick; one that has left a
// question open for 30 s is ended.
TEST(HangCheck, AQuestionLeftOpenForTheLimitEndsTheWebProcess) {
  using Step = app::HangCheck::Step;
  app::HangCheck check;
  const auto t0 = app::HangCheck::Clock::now();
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
  EXPECT_EQ(check.ended_at_limit(), 30s);
  // Once ended, the new page is asked afresh.
  check.restart();
  EXPECT_EQ(check.tick(t0 + 50s), Step::ask);
}

// The page is reloaded after each end and spins again at once: the ends come 30 s, 1 min, 2 min … after each
// hang began, never every 40 s. A page that answered for ten minutes is back at 30 s.
TEST(HangCheck, APageThatHangsAfterEachReloadIsEndedLessAndLessOften) {
  using Step = app::HangCheck::Step;
  app::HangCheck check;
  auto now = app::HangCheck::Clock::now();
  std::vector<std::chrono::seconds> hung_for;
  for (int reload = 0; reload < 7; ++reload) {
    EXPECT_EQ(check.tick(now), Step::ask);
    const auto asked = now;
    for (;;) {
      now += 10s;
      if (check.tick(now) == Step::end_web_process) break;
    }
    hung_for.push_back(std::chrono::duration_cast<std::chrono::seconds>(now - asked));
    EXPECT_EQ(check.ended_at_limit(), hung_for.back());
    check.restart();  // the process ended; the reload commits
    now += 10s;
  }
  EXPECT_EQ(hung_for, (std::vector<std::chrono::seconds>{30s, 60s, 120s, 240s, 480s, 600s, 600s}));
  // Ten minutes of answers, then a hang: 30 s again.
  for (int i = 0; i < 61; ++i) {
    ASSERT_EQ(check.tick(now), Step::ask);
    check.answered(check.question());
    now += 10s;
  }
  EXPECT_EQ(check.tick(now), Step::ask);
  EXPECT_EQ(check.tick(now + 20s), Step::nothing);
  EXPECT_EQ(check.tick(now + 30s), Step::end_web_process);
}

TEST(HangCheck, APageChangeOrAWaitOnTheUserIsNoHang) {
  using Step = app::HangCheck::Step;
  const auto t0 = app::HangCheck::Clock::now();
  {
    // The question was asked of a page that has since gone; its answer never comes, and is not owed.
    app::HangCheck check;
    EXPECT_EQ(check.tick(t0), Step::ask);
    const auto to_old_page = check.question();
    check.restart();
    EXPECT_EQ(check.tick(t0 + 10s), Step::ask);
    check.answered(to_old_page);
    EXPECT_EQ(check.tick(t0 + 40s), Step::end_web_process);  // the new page's question is still open
  }
  for (const bool asked_before_the_dialog : {true, false}) {
    // A dialog (or print) waits on the user for minutes, whether or not a question was open when it came; once
    // the page answers again, it is held to the limit again.
    app::HangCheck check;
    EXPECT_EQ(check.tick(t0), Step::ask);
    if (!asked_before_the_dialog) check.answered(check.question());
    check.waiting_on_user();
    for (auto later = 10s; later <= 600s; later += 10s) {
      const Step step = check.tick(t0 + later);
      EXPECT_EQ(step, later == 10s ? Step::ask : Step::nothing) << asked_before_the_dialog << " " << later.count();
    }
    check.answered(check.question());
    EXPECT_EQ(check.tick(t0 + 610s), Step::ask);
    EXPECT_EQ(check.tick(t0 + 640s), Step::end_web_process) << asked_before_the_dialog;
  }
  {
    // The answer to a question asked before the dialog came, arriving after it, does not end the excuse: the
    // page may have answered just before its script opened the dialog.
    app::HangCheck check;
    EXPECT_EQ(check.tick(t0), Step::ask);
    const auto before = check.question();
    check.waiting_on_user();
    check.answered(before);
    EXPECT_EQ(check.tick(t0 + 10s), Step::ask);
    for (auto later = 20s; later <= 300s; later += 10s) EXPECT_EQ(check.tick(t0 + later), Step::nothing);
  }
  {
    // A chooser does not hold the page's script: the page answers the next question, and from then on a page
    // that spins is ended as any other.
    app::HangCheck check;
    EXPECT_EQ(check.tick(t0), Step::ask);
    check.answered(check.question());
    check.waiting_on_user();
    EXPECT_EQ(check.tick(t0 + 10s), Step::ask);
    check.answered(check.question());
    EXPECT_EQ(check.tick(t0 + 20s), Step::ask);
    EXPECT_EQ(check.tick(t0 + 50s), Step::end_web_process);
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
    EXPECT_EQ(app::failed_on_the_network(error), c.falls_back) << g_quark_to_string(c.domain) << " " << c.code;
    g_error_free(error);
  }
  EXPECT_FALSE(app::failed_on_the_network(nullptr));
}
