// When a dying page is reloaded, and which failed loads fall back to the start page.
#include "shell/recovery.h"

#include "shell/crash_loop.h"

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
