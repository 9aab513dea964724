// The update loop against a real local HTTP server, with packages signed by the minisign tool at test time.
#include "updater/update_loop.h"

#include "updater/install.h"
#include "updater_test_support.h"

#include <gtest/gtest.h>

namespace updater {
namespace {

using testing::Certificate;
using testing::KeyPair;
using testing::run_for;
using testing::run_until;
using testing::TempDir;
using testing::TestServer;

using namespace std::chrono_literals;

constexpr const char* kRunning = "0.1.3";

struct Published {
  std::string payload;   // the event's payload
  std::string snapshot;  // what update_state answered when the event arrived
};

struct LoopTest : ::testing::Test {
  KeyPair key;
  TestServer server;
  updater::HttpClient http{updater::HttpClient::Options{.timeout_seconds = 10, .system_proxy = false}};
  std::shared_ptr<Updates> updates = std::make_shared<Updates>();
  std::vector<Published> events;
  std::vector<std::string> listener_calls;  // the tray's hook, after the event
  int installs = 0;
  std::string package = std::string(300 * 1024, 'p') + "the new program";

  void SetUp() override {
    updates->set_event_sink([this](const std::string& payload) {
      events.push_back({payload, to_json(updates->snapshot()).dump()});
    });
    updates->add_publish_listener([this](const UpdateState& state) {
      listener_calls.push_back(to_json(state).dump() + (events.empty() ? " before the event" : ""));
    });
  }

  LoopSettings settings(const std::string& endpoint) {
    return LoopSettings{.endpoint = endpoint, .running_version = kRunning, .public_key = key.public_key()};
  }
  LoopSettings settings() { return settings(server.url("/desktop/latest.json")); }

  std::unique_ptr<UpdateLoop> make_loop(LoopSettings loop_settings) {
    return std::make_unique<UpdateLoop>(updates, http, std::move(loop_settings), [this] { ++installs; });
  }

  // Serves a manifest offering `version` and the package at /package.
  void offer(const std::string& version, const std::string& extra = "", const std::string* signature = nullptr) {
    const std::string sig = signature ? *signature : key.sign(package);
    server.serve("/desktop/latest.json", 200,
                 R"({"version": ")" + version + R"(", "notes": "What is new", "pub_date": "2025-05-01T12:00:00Z")" +
                     extra + R"(, "platforms": {"linux-x86_64": {"url": ")" + server.url("/package") +
                     R"(", "signature": ")" + sig + R"("}}})");
    server.serve("/package", 200, package, "application/octet-stream");
  }

  void pass(UpdateLoop& loop) {
    bool finished = false;
    loop.run_pass([&] { finished = true; });
    ASSERT_TRUE(run_until([&] { return finished; }));
  }
  void pass() {
    auto loop = make_loop(settings());
    pass(*loop);
  }

  std::vector<std::string> payloads() const {
    std::vector<std::string> out;
    for (const auto& event : events) out.push_back(event.payload);
    return out;
  }
};

TEST_F(LoopTest, NothingNewerPublishesNothing) {
  for (const char* version : {"0.1.3", "0.1.2", "0.1.3-rc.1"}) {
    offer(version);
    pass();
    EXPECT_TRUE(events.empty()) << version;
  }
  server.serve("/desktop/latest.json", 204, "");
  pass();
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(to_json(updates->snapshot()).dump(), R"({"status":"idle","version":null,"notes":null,"required":false})");
  EXPECT_FALSE(updates->has_pending());
  EXPECT_EQ(server.hits("/package"), 0);
}

TEST_F(LoopTest, NewerIsDownloadedThenReadyOneEventPerPublishStateStoredFirst) {
  offer("0.2.0");
  pass();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].payload, R"({"status":"downloading","version":"0.2.0","notes":"What is new","required":false})");
  EXPECT_EQ(events[1].payload, R"({"status":"ready","version":"0.2.0","notes":"What is new","required":false})");
  for (const auto& event : events) EXPECT_EQ(event.snapshot, event.payload);  // stored before the event went out
  // The publish listener (the tray's hook) runs once per publish, after the event.
  ASSERT_EQ(listener_calls.size(), 2u);
  EXPECT_EQ(listener_calls[0], events[0].payload);
  EXPECT_EQ(listener_calls[1], events[1].payload);

  auto pending = updates->take_pending();
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->bytes, package);
  EXPECT_EQ(pending->release.version, "0.2.0");
  EXPECT_EQ(pending->release.url, server.url("/package"));
  EXPECT_EQ(installs, 0);
}

TEST_F(LoopTest, ATopLevelPackageAndALegacySignatureWorkToo) {
  const std::string signature = key.sign(package, /*legacy=*/true);
  server.serve(
      "/desktop/latest.json", 200,
      R"({"version": "1.0.0", "url": ")" + server.url("/package") + R"(", "signature": ")" + signature + R"("})");
  server.serve("/package", 200, package);
  pass();
  EXPECT_EQ(payloads(),
            (std::vector<std::string>{R"({"status":"downloading","version":"1.0.0","notes":null,"required":false})",
                                      R"({"status":"ready","version":"1.0.0","notes":null,"required":false})"}));
}

TEST_F(LoopTest, DownloadFailuresPublishErrorWithTheVersionAndNoNotes) {
  const std::string error = R"({"status":"error","version":"0.2.0","notes":null,"required":false})";
  const std::string downloading =
      R"({"status":"downloading","version":"0.2.0","notes":"What is new","required":false})";
  KeyPair other_key;
  struct Case {
    const char* name;
    std::function<void()> prepare;
  } cases[] = {
      {"a signature of other bytes",
       [&] {
         const std::string signature = key.sign("other bytes");
         offer("0.2.0", "", &signature);
       }},
      {"a signature by another key",
       [&] {
         const std::string signature = other_key.sign(package);
         offer("0.2.0", "", &signature);
       }},
      {"a signature that is not minisign",
       [&] {
         const std::string signature = "bm90IGEgc2lnbmF0dXJl";
         offer("0.2.0", "", &signature);
       }},
      {"a 404 package",
       [&] {
         offer("0.2.0");
         server.serve("/package", 404, "gone", "text/plain");
       }},
      {"a 500 package",
       [&] {
         offer("0.2.0");
         server.serve("/package", 500, "oops", "text/plain");
       }},
      {"a broken connection",
       [&] {
         offer("0.2.0");
         server.serve("/package",
                      TestServer::Route{200, package, "application/octet-stream", TestServer::Mode::broken});
       }},
      {"a package altered in transit",
       [&] {
         offer("0.2.0");
         std::string altered = package;
         altered[1000] ^= 1;
         server.serve("/package", 200, altered);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    c.prepare();
    pass();
    EXPECT_EQ(payloads(), (std::vector<std::string>{downloading, error}));
    EXPECT_EQ(events.back().snapshot, error);
    EXPECT_FALSE(updates->has_pending());
  }
}

TEST_F(LoopTest, AFailedDownloadLeavesAnEarlierPackagePending) {
  offer("0.2.0");
  pass();
  offer("0.3.0");
  server.serve("/package", 404, "gone", "text/plain");
  pass();
  EXPECT_EQ(updates->snapshot().status, "error");
  auto pending = updates->take_pending();
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->bytes, package);
}

TEST_F(LoopTest, APackageLargerThanTheLimitIsAnError) {
  offer("0.2.0");
  auto loop_settings = settings();
  loop_settings.package_limit = package.size() - 1;
  auto loop = make_loop(loop_settings);
  pass(*loop);
  EXPECT_EQ(updates->snapshot().status, "error");
  EXPECT_FALSE(updates->has_pending());
}

TEST_F(LoopTest, TricklingServersEndAtTheirDeadline) {
  // One byte every 100 ms: no single wait is long, only the deadline of the whole request ends it.
  auto loop_settings = settings();
  loop_settings.manifest_deadline_seconds = 1;
  loop_settings.package_deadline_seconds = 1;

  offer("0.2.0");
  server.serve("/desktop/latest.json",
               TestServer::Route{200, std::string(10000, ' '), "application/json", TestServer::Mode::trickle});
  auto loop = make_loop(loop_settings);
  pass(*loop);  // the check fails: nothing published
  EXPECT_TRUE(events.empty());

  offer("0.2.0");
  server.serve("/package", TestServer::Route{200, package, "application/octet-stream", TestServer::Mode::trickle});
  pass(*loop);
  EXPECT_EQ(updates->snapshot().status, "error");
  EXPECT_FALSE(updates->has_pending());
}

TEST_F(LoopTest, RequiredByTheManifestsMinimum) {
  struct Case {
    const char* extra;
    bool required;
  } cases[] = {
      {"", false},
      {R"(, "minimum": 7)", false},
      {R"(, "minimum": "0.1.3")", false},
      {R"(, "minimum": "0.1.4")", true},
      {R"(, "minimum": "1.3")", false},
      {R"(, "minimum": null)", false},
  };
  int minor = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extra);
    events.clear();
    const std::string version = "0." + std::to_string(++minor) + ".0";  // a new release each time
    offer(version, c.extra);
    pass();
    ASSERT_EQ(events.size(), 2u);
    const std::string flag = c.required ? "true" : "false";
    EXPECT_EQ(events[0].payload, R"({"status":"downloading","version":")" + version +
                                     R"(","notes":"What is new","required":)" + flag + "}");
    EXPECT_EQ(events[1].payload,
              R"({"status":"ready","version":")" + version + R"(","notes":"What is new","required":)" + flag + "}");
  }
}

TEST_F(LoopTest, CheckFailuresChangeNothing) {
  offer("0.2.0");
  pass();
  ASSERT_EQ(events.size(), 2u);
  const std::string ready = events[1].payload;
  events.clear();
  struct Case {
    const char* name;
    std::function<void()> prepare;
  } cases[] = {
      {"500", [&] { server.serve("/desktop/latest.json", 500, "oops"); }},
      {"404", [&] { server.serve("/desktop/latest.json", 404, "none"); }},
      {"not JSON", [&] { server.serve("/desktop/latest.json", 200, "<html>"); }},
      {"no entry for this platform",
       [&] { server.serve("/desktop/latest.json", 200, R"({"version": "0.3.0", "platforms": {}})"); }},
      {"a version that is not semver",
       [&] {
         server.serve("/desktop/latest.json", 200, R"({"version": "0.3", "url": "https://a/p", "signature": "s"})");
       }},
      {"a broken connection",
       [&] {
         server.serve("/desktop/latest.json",
                      TestServer::Route{200, R"({"version": "0.3.0"})", "application/json", TestServer::Mode::broken});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    pass();
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(to_json(updates->snapshot()).dump(), ready);
    EXPECT_TRUE(updates->has_pending());
  }
  // No server at all.
  auto loop = make_loop(settings("http://127.0.0.1:1/desktop/latest.json"));
  pass(*loop);
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(updates->has_pending());
  EXPECT_EQ(server.hits("/package"), 1);
}

// The state a release goes through after "ready", pass by pass: the same release is kept, a changed
// "minimum" only republishes, a rebuilt package (another signature) is downloaded again.
TEST_F(LoopTest, AReadyReleaseIsKeptUntilItsPackageChanges) {
  const std::string ready = R"({"status":"ready","version":"0.2.0","notes":"What is new","required":false})";
  const std::string downloading =
      R"({"status":"downloading","version":"0.2.0","notes":"What is new","required":false})";
  const std::string required_now = R"({"status":"ready","version":"0.2.0","notes":"What is new","required":true})";
  const std::string first = package;
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::vector<std::string> published;
    int downloads;  // of the package, in all
    std::string pending;
  } cases[] = {
      {"first offer", [&] { offer("0.2.0"); }, {downloading, ready}, 1, first},
      {"the same release again", [&] { offer("0.2.0"); }, {}, 1, first},
      {"and again", [&] {}, {}, 1, first},
      {"now mandatory", [&] { offer("0.2.0", R"(, "minimum": "0.2.0")"); }, {required_now}, 1, first},
      {"mandatory, unchanged", [] {}, {}, 1, first},
      {"a rebuilt package",
       [&] {
         package = "a rebuilt package";
         offer("0.2.0");
       },
       {downloading, ready},
       2,
       "a rebuilt package"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    c.prepare();
    pass();
    EXPECT_EQ(payloads(), c.published);
    EXPECT_EQ(server.hits("/package"), c.downloads);
    EXPECT_TRUE(updates->has_pending());
    EXPECT_EQ(installs, 0);  // the live flag is unset
  }
  auto pending = updates->take_pending();
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->bytes, "a rebuilt package");
}

// A package that fails its signature check or its write when installing is gone: the state turns "error"
// (no more "Restart to update"), and the next pass downloads the release again.
TEST_F(LoopTest, AFailedInstallPublishesErrorAndTheNextPassDownloadsAgain) {
  TempDir dir;
  KeyPair other_key;
  const std::string error = R"({"status":"error","version":"0.2.0","notes":null,"required":true})";
  const std::string ready = R"({"status":"ready","version":"0.2.0","notes":"What is new","required":true})";
  struct Case {
    const char* name;
    Installer installer;
  } cases[] = {
      {"signed by another key", Installer{other_key.public_key(), (dir / "velmora").string(), [] {}}},
      {"cannot be written", Installer{key.public_key(), (dir / "missing" / "velmora").string(), [] {}}},
  };
  updates->set_live(true);  // nothing installs by itself here
  offer("0.2.0", R"(, "minimum": "0.2.0")");
  pass();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(to_json(updates->snapshot()).dump(), ready);
    const int downloads = server.hits("/package");
    events.clear();
    updates->set_live(false);
    std::optional<std::string> answer;
    install(*updates, c.installer, [&](std::optional<std::string> text) { answer = text.value_or("installed"); });
    ASSERT_TRUE(run_until([&] { return answer.has_value(); }));
    EXPECT_NE(*answer, "installed");
    EXPECT_EQ(payloads(), std::vector<std::string>{error});
    EXPECT_EQ(events.back().snapshot, error);
    EXPECT_FALSE(updates->has_pending());
    updates->set_live(true);
    pass();
    EXPECT_EQ(server.hits("/package"), downloads + 1);
    EXPECT_TRUE(updates->has_pending());
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "velmora"));
}

// A program that cannot replace itself (a package manager's, in /usr/bin) downloads nothing: not even the
// manifest is asked for, and the state stays "idle".
TEST_F(LoopTest, NothingIsDownloadedWhileTheProgramCannotBeReplaced) {
  TempDir dir;
  const std::string idle = R"({"status":"idle","version":null,"notes":null,"required":false})";
  struct Case {
    const char* name;
    std::optional<std::string> target;
    bool downloads;
  } cases[] = {
      {"in a directory of its own", (dir / "velmora").string(), true},
      {"no check asked for", std::nullopt, true},
      {"in a directory that does not exist", (dir / "missing" / "velmora").string(), false},
      {"an unknown path", std::string(), false},
      {"a relative path", std::string("velmora"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    updates = std::make_shared<Updates>();
    SetUp();
    events.clear();
    offer("0.2.0");
    const int checks = server.hits("/desktop/latest.json");
    auto loop_settings = settings();
    loop_settings.install_target = c.target;
    auto loop = make_loop(loop_settings);
    pass(*loop);
    EXPECT_EQ(server.hits("/desktop/latest.json"), checks + (c.downloads ? 1 : 0));
    EXPECT_EQ(updates->has_pending(), c.downloads);
    if (!c.downloads) {
      EXPECT_TRUE(events.empty());
      EXPECT_EQ(to_json(updates->snapshot()).dump(), idle);
    }
  }
}

TEST_F(LoopTest, WhileDownloadingAgainTheEarlierPackageCanStillBeTaken) {
  offer("0.2.0");
  pass();
  const std::string first = package;
  package = "the second download";
  offer("0.2.0");
  server.serve("/package", TestServer::Route{200, package, "application/octet-stream", TestServer::Mode::held});
  auto loop = make_loop(settings());
  bool finished = false;
  loop->run_pass([&] { finished = true; });
  ASSERT_TRUE(run_until([&] { return server.waiting() == 1; }));
  EXPECT_EQ(updates->snapshot().status, "downloading");
  updates->set_live(false);
  auto taken = take_package(*updates);
  ASSERT_TRUE(std::holds_alternative<PendingPackage>(taken));
  EXPECT_EQ(std::get<PendingPackage>(taken).bytes, first);
  server.release();
  ASSERT_TRUE(run_until([&] { return finished; }));
  EXPECT_EQ(updates->snapshot().status, "ready");
  EXPECT_EQ(updates->take_pending()->bytes, "the second download");
}

TEST_F(LoopTest, AMandatoryReleaseInstallsByItselfOnlyWhenTheUserIsKnownNotLive) {
  offer("0.2.0", R"(, "minimum": "0.2.0")");
  pass();  // live flag unset
  EXPECT_EQ(installs, 0);
  EXPECT_EQ(events.back().payload, R"({"status":"ready","version":"0.2.0","notes":"What is new","required":true})");
  updates->set_live(true);
  pass();
  EXPECT_EQ(installs, 0);
  updates->set_live(false);
  pass();
  EXPECT_EQ(installs, 1);

  // Not required: never by itself.
  offer("0.2.0");
  pass();
  EXPECT_EQ(installs, 1);
}

TEST_F(LoopTest, FirstPassAtStartThenOneEachIntervalAfterThePreviousEnded) {
  offer("0.1.3");
  const std::string nothing_newer =
      R"({"version": "0.1.3", "platforms": {"linux-x86_64": {"url": "http://127.0.0.1:9/p", "signature": "c2ln"}}})";
  server.serve("/other.json", 200, nothing_newer);
  // The first pass comes at start, not after an interval: with an interval of an hour, it comes all the same.
  auto hourly = make_loop(settings(server.url("/other.json")));
  auto loop_settings = settings();
  loop_settings.interval_seconds = 1;
  auto loop = make_loop(loop_settings);
  hourly->start();
  loop->start();
  ASSERT_TRUE(run_until([&] { return server.hits("/other.json") == 1; }));

  // Then one pass each interval after the previous one: never sooner (a seconds timer of GLib's may fire up to a
  // quarter of a second early, to line up with the others on the second).
  ASSERT_TRUE(run_until([&] { return server.hits("/desktop/latest.json") == 3; }));
  const auto times = server.hit_times("/desktop/latest.json");
  for (size_t i = 1; i < times.size(); ++i) {
    EXPECT_GE(times[i] - times[i - 1], std::chrono::seconds(loop_settings.interval_seconds) - 250ms)
        << "pass " << i + 1;
  }

  // A destroyed loop's timer is gone: a fresh loop started after it, with a longer interval, makes its second
  // pass only after the old timer, had it survived, would have made the old loop's fourth.
  loop.reset();
  server.serve("/fresh.json", 200, nothing_newer);
  auto fresh_settings = settings(server.url("/fresh.json"));
  fresh_settings.interval_seconds = loop_settings.interval_seconds + 1;
  auto fresh = make_loop(fresh_settings);
  fresh->start();
  ASSERT_TRUE(run_until([&] { return server.hits("/fresh.json") == 2; }));
  EXPECT_EQ(server.hits("/desktop/latest.json"), 3);
  EXPECT_EQ(server.hits("/other.json"), 1);
}

TEST_F(LoopTest, ADestroyedLoopPublishesNothingMore) {
  offer("0.2.0");
  server.serve("/package", TestServer::Route{200, package, "application/octet-stream", TestServer::Mode::held});
  auto loop = make_loop(settings());
  loop->run_pass();
  ASSERT_TRUE(run_until([&] { return server.waiting() == 1; }));
  loop.reset();
  server.release();
  // A later pass to its end, on the same server and main loop: the old answer, already on its way, would have
  // been published before this pass's package had come in.
  server.serve("/package", 200, package, "application/octet-stream");
  pass();
  EXPECT_EQ(payloads(), (std::vector<std::string>{
                            R"({"status":"downloading","version":"0.2.0","notes":"What is new","required":false})",
                            R"({"status":"downloading","version":"0.2.0","notes":"What is new","required":false})",
                            R"({"status":"ready","version":"0.2.0","notes":"What is new","required":false})"}));
}

TEST_F(LoopTest, RedirectsAreFollowedOverHttp) {
  offer("0.2.0");
  server.serve("/moved.json", TestServer::Route{302, "", "", TestServer::Mode::redirect, "/desktop/latest.json"});
  auto loop = make_loop(settings(server.url("/moved.json")));
  pass(*loop);
  EXPECT_EQ(updates->snapshot().status, "ready");
}

struct HttpsLoopTest : LoopTest {
  Certificate certificate;
  TestServer secure{certificate.certificate, certificate.key};
  updater::HttpClient trusting{
      updater::HttpClient::Options{.timeout_seconds = 10, .system_proxy = false, .ca_file = certificate.certificate}};

  std::unique_ptr<UpdateLoop> make_secure_loop(const std::string& path) {
    return std::make_unique<UpdateLoop>(updates, trusting, settings(secure.url(path)), [this] { ++installs; });
  }
};

TEST_F(HttpsLoopTest, ManifestAndPackageOverHttps) {
  ASSERT_EQ(secure.base().rfind("https://", 0), 0u);
  secure.serve("/desktop/latest.json", 200,
               R"({"version": "0.2.0", "platforms": {"linux-x86_64": {"url": ")" + secure.url("/package") +
                   R"(", "signature": ")" + key.sign(package) + R"("}}})");
  secure.serve("/package", 200, package);
  auto loop = make_secure_loop("/desktop/latest.json");
  pass(*loop);
  EXPECT_EQ(updates->snapshot().status, "ready");
  EXPECT_EQ(updates->take_pending()->bytes, package);
}

TEST_F(HttpsLoopTest, AnUntrustedCertificateFailsTheCheck) {
  secure.serve("/desktop/latest.json", 200, R"({"version": "0.2.0", "url": "https://a/p", "signature": "s"})");
  // The default client trusts only the system's anchors.
  auto loop = std::make_unique<UpdateLoop>(updates, http, settings(secure.url("/desktop/latest.json")), [] {});
  pass(*loop);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(secure.hits("/desktop/latest.json"), 0);
}

TEST_F(HttpsLoopTest, NeverDownFromHttpsToHttp) {
  // The manifest redirects to plain http: the check fails, nothing is fetched over http.
  offer("0.2.0");
  secure.serve("/desktop/latest.json",
               TestServer::Route{302, "", "", TestServer::Mode::redirect, server.url("/desktop/latest.json")});
  auto loop = make_secure_loop("/desktop/latest.json");
  pass(*loop);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(server.hits("/desktop/latest.json"), 0);

  // A manifest over https naming a package over http, or redirecting the package to http: "error".
  secure.serve("/desktop/latest.json", 200,
               R"({"version": "0.2.0", "platforms": {"linux-x86_64": {"url": ")" + server.url("/package") +
                   R"(", "signature": ")" + key.sign(package) + R"("}}})");
  pass(*loop);
  EXPECT_EQ(payloads().back(), R"({"status":"error","version":"0.2.0","notes":null,"required":false})");
  secure.serve("/desktop/latest.json", 200,
               R"({"version": "0.2.0", "platforms": {"linux-x86_64": {"url": ")" + secure.url("/package") +
                   R"(", "signature": ")" + key.sign(package) + R"("}}})");
  secure.serve("/package", TestServer::Route{302, "", "", TestServer::Mode::redirect, server.url("/package")});
  pass(*loop);
  EXPECT_EQ(payloads().back(), R"({"status":"error","version":"0.2.0","notes":null,"required":false})");
  EXPECT_EQ(server.hits("/package"), 0);
  EXPECT_FALSE(updates->has_pending());
}

TEST(Redirects, AllowedOnlyWithoutADowngrade) {
  using updater::HttpClient;
  EXPECT_TRUE(HttpClient::redirect_allowed("https", "https"));
  EXPECT_TRUE(HttpClient::redirect_allowed("http", "https"));
  EXPECT_TRUE(HttpClient::redirect_allowed("http", "http"));
  EXPECT_FALSE(HttpClient::redirect_allowed("https", "http"));
  EXPECT_FALSE(HttpClient::redirect_allowed("https", "ftp"));
  EXPECT_FALSE(HttpClient::redirect_allowed("http", "file"));
}

}  // namespace
}  // namespace updater

namespace updater {
namespace {

TEST(WakeRule, AFailedOrOverdueCheckIsBroughtForward) {
  constexpr gint64 hour = gint64{3600} * G_USEC_PER_SEC;
  constexpr gint64 now = 1'000 * hour;
  EXPECT_TRUE(pass_due_after_wake(true, now - 1, now, 21600));  // failed a moment ago
  EXPECT_FALSE(pass_due_after_wake(false, now - 5 * hour, now, 21600));
  EXPECT_TRUE(pass_due_after_wake(false, now - 6 * hour, now, 21600));  // a night asleep: overdue
  EXPECT_FALSE(pass_due_after_wake(false, now + hour, now, 21600));     // the clock was set back
}

TEST_F(LoopTest, AWakeBringsAFailedCheckForwardOnlyOnce) {
  server.serve("/desktop/latest.json", 503, "down");
  auto loop_settings = settings();
  loop_settings.wake_delay_seconds = 1;
  loop_settings.interval_seconds = 6;
  auto loop = make_loop(loop_settings);
  loop->start();
  ASSERT_TRUE(run_until([&] { return server.hits("/desktop/latest.json") == 1; }));
  run_for(0.3);
  offer("0.1.3");  // the network is back
  // A burst of wakes gives one early pass, a second after the first wake (a seconds timer of GLib's may fire up
  // to a quarter of a second early, to line up with the others on the second).
  const auto first_wake = std::chrono::steady_clock::now();
  loop->on_wake();
  loop->on_wake();
  run_for(0.5);
  loop->on_wake();
  ASSERT_TRUE(run_until([&] { return server.hits("/desktop/latest.json") == 2; }));
  auto times = server.hit_times("/desktop/latest.json");
  EXPECT_GE(times[1] - first_wake, std::chrono::seconds(loop_settings.wake_delay_seconds) - 250ms);
  run_for(0.3);
  // That pass found the manifest: nothing newer, so the next wake is no reason for another. The next pass is
  // the timer's, a whole interval after the last one, where a pass for the wake would have come a second after it.
  loop->on_wake();
  ASSERT_TRUE(run_until([&] { return server.hits("/desktop/latest.json") == 3; }, loop_settings.interval_seconds + 20));
  times = server.hit_times("/desktop/latest.json");
  EXPECT_GE(times[2] - times[1], std::chrono::seconds(loop_settings.interval_seconds) - 250ms);
}

TEST_F(LoopTest, AWakeAfterASuccessfulCheckWaitsForTheTimer) {
  offer("0.1.3");
  auto loop_settings = settings();
  loop_settings.wake_delay_seconds = 1;
  loop_settings.interval_seconds = 6;
  auto loop = make_loop(loop_settings);
  loop->start();
  ASSERT_TRUE(run_until([&] { return server.hits("/desktop/latest.json") == 1; }));
  run_for(0.3);
  loop->on_wake();
  // The next pass is the timer's, a whole interval after the first, where one for the wake would have come a
  // second after the wake.
  ASSERT_TRUE(run_until([&] { return server.hits("/desktop/latest.json") == 2; }, loop_settings.interval_seconds + 20));
  const auto times = server.hit_times("/desktop/latest.json");
  EXPECT_GE(times[1] - times[0], std::chrono::seconds(loop_settings.interval_seconds) - 250ms);
}

}  // namespace
}  // namespace updater
