// OBS sockets against a real WebSocket server (python3-websockets): open checks, relay both ways,
// order, the close-code rules, and the life of the socket table.
#include "obs/obs_sockets.h"

#include "obs/obs_connection.h"
#include "obs_test_support.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

using namespace obs_test;
using nlohmann::json;

namespace {

// The suite's hang bound: whatever a test waits for comes within it, or the test fails. Never a measure of speed.
constexpr auto kHangBound = 20s;

struct Fixture {
  explicit Fixture(obs::Limits limits = {}) : sockets(recorder.sink(), {}, limits) {}

  MainContext main;
  Recorder recorder;
  obs::ObsSockets sockets;

  // obs_open by page load `load` of window `label`, waited for.
  obs::ObsSockets::OpenResult open(const std::string& url, const std::string& label, obs::PageLoad load) {
    std::optional<obs::ObsSockets::OpenResult> result;
    sockets.open(
        url, "obswebsocket.json", label, [&](obs::ObsSockets::OpenResult r) { result = std::move(r); }, load);
    if (!main.run_until([&] { return result.has_value(); }, kHangBound)) return std::string("hung");
    return *result;
  }
  uint32_t open_ok(const std::string& url, const std::string& label = "main", obs::PageLoad load = 0) {
    const auto result = open(url, label, load);
    EXPECT_TRUE(std::holds_alternative<uint32_t>(result)) << result_text(result);
    return std::holds_alternative<uint32_t>(result) ? std::get<uint32_t>(result) : 0;
  }
  // obs_send after the "closed" event: the entry goes straight after the event, so a send may
  // race it for a moment; "closed" must come within the hang bound.
  bool send_refused(uint32_t id) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (sockets.send(id, "late") == std::optional<std::string>("closed")) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }
  // Waits until socket `id` has reported `count` messages.
  std::vector<std::string> wait_messages(uint32_t id, size_t count) {
    recorder.wait_messages(id, count);
    std::vector<std::string> out;
    for (const auto& e : recorder.events_of(id)) {
      if (e.json["kind"] == "message") out.push_back(e.json["data"]);
    }
    return out;
  }
};

}  // namespace

TEST(ObsSocketsEvents, PayloadShapes) {
  EXPECT_EQ(obs::message_event_json(1, "{\"op\":0}"), R"({"kind":"message","id":1,"data":"{\"op\":0}"})");
  EXPECT_EQ(obs::closed_event_json(1, 4009, "x"), R"({"kind":"closed","id":1,"code":4009,"reason":"x"})");
  EXPECT_EQ(obs::closed_event_json(4294967295u, 1005, ""),
            R"({"kind":"closed","id":4294967295,"code":1005,"reason":""})");
}

TEST(ObsSocketsOpen, ChecksComeBeforeConnecting) {
  Fixture f;
  const LocalNames names(LocalNames::Table{});   // no name resolves, and none is looked up on the network
  const HeldPort refusing(/*listening=*/false);  // held for the test: nothing else can listen there meanwhile
  ASSERT_TRUE(refusing.ok());
  const std::string no_listener = "ws://127.0.0.1:" + std::to_string(refusing.port()) + "/";
  struct Case {
    std::string url, protocol, expected;
  } cases[] = {
      {"not a url", "obswebsocket.JSON", "protocol"},  // the protocol is looked at first
      {"ws://127.0.0.1:4455", "obswebsocket.json ", "protocol"},
      {"ws://127.0.0.1:4455", "", "protocol"},
      {"not a url", "obswebsocket.json", "address"},
      {"ws://127.0.0.1:99999", "obswebsocket.json", "address"},
      {"wss://localhost:4455", "obswebsocket.json", "address"},
      {"http://localhost:4455", "obswebsocket.json", "address"},
      {no_listener, "obswebsocket.json", "unreachable"},
      {"ws://no-such-host.test:4455", "obswebsocket.json", "unreachable"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(result_text(open_and_wait(f.main, f.sockets, c.url, "main", c.protocol)), c.expected) << c.url;
  }
  EXPECT_EQ(f.recorder.total(), 0u);  // failed opens leave no event behind
  // ... and use up no id.
  PythonPeer peer;
  EXPECT_EQ(f.open_ok(peer.url()), 1u);
  EXPECT_EQ(f.open_ok(peer.url()), 2u);
}

TEST(ObsSocketsOpen, Ipv4OnlyServerThroughLocalhost) {
  Fixture f;
  PythonPeer peer({"--host", "127.0.0.1"});
  const uint32_t id = f.open_ok(peer.url("localhost"));
  EXPECT_EQ(f.wait_messages(id, 1), std::vector<std::string>{"hello"});
}

TEST(ObsSocketsOpen, FirstMessageRightAfterTheAnswerIsKept) {
  // The 101 answer and the server's first frame arrive in one segment.
  RawListener listener([](const std::string& request) {
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
           obs::websocket_accept(request_key(request)) + "\r\nSec-WebSocket-Protocol: obswebsocket.json\r\n\r\n" +
           text_frame(R"({"op":0,"d":{"obsWebSocketVersion":"5"}})") + text_frame("second");
  });
  Fixture f;
  const uint32_t id = f.open_ok("ws://127.0.0.1:" + std::to_string(listener.port()));
  EXPECT_EQ(f.wait_messages(id, 2),
            (std::vector<std::string>{R"({"op":0,"d":{"obsWebSocketVersion":"5"}})", "second"}));
}

TEST(ObsSocketsOpen, SocketsPerWindowAreCapped) {
  Fixture f;
  PythonPeer peer;
  std::vector<uint32_t> ids;
  for (size_t i = 0; i < obs::kMaxSocketsPerWindow; ++i) ids.push_back(f.open_ok(peer.url(), "main"));
  EXPECT_EQ(result_text(open_and_wait(f.main, f.sockets, peer.url(), "main")), obs::kTooManySockets);
  EXPECT_NE(f.open_ok(peer.url(), "other"), 0u);  // another window has places of its own
  // A socket that has ended gives its place back.
  f.sockets.close(ids.front());
  ASSERT_TRUE(f.recorder.wait_closed(ids.front()));
  EXPECT_TRUE(f.main.run_until(
      [&] { return std::holds_alternative<uint32_t>(open_and_wait(f.main, f.sockets, peer.url(), "main")); }));
}

TEST(ObsSocketsRelay, BothWaysThenCloseByTheDashboard) {
  Fixture f;
  PythonPeer peer;
  const uint32_t id = f.open_ok(peer.url(), "main");
  EXPECT_EQ(f.sockets.send(id, "{\"op\":1}"), std::nullopt);
  EXPECT_EQ(f.sockets.send(id, std::string("nul\0inside \xE2\x82\xAC", 14)), std::nullopt);
  EXPECT_EQ(f.wait_messages(id, 3),
            (std::vector<std::string>{"hello", "{\"op\":1}", std::string("nul\0inside \xE2\x82\xAC", 14)}));

  f.sockets.close(id);
  f.sockets.close(id);  // twice: harmless
  const auto closed = f.recorder.wait_closed(id);
  ASSERT_TRUE(closed);
  EXPECT_EQ(*closed, R"({"kind":"closed","id":1,"code":1000,"reason":""})");
  const auto events = f.recorder.events_of(id);
  for (const auto& e : events) {
    EXPECT_EQ(e.label, "main");
    EXPECT_EQ(e.name, "obs-socket");
  }
  EXPECT_EQ(events.back().json["kind"], "closed");
  EXPECT_TRUE(f.send_refused(id));  // entry removed right after the event
}

TEST(ObsSocketsRelay, UnknownIds) {
  Fixture f;
  EXPECT_EQ(f.sockets.send(7, "x"), "closed");
  f.sockets.close(7);  // nothing happens
  EXPECT_EQ(f.recorder.total(), 0u);
}

TEST(ObsSocketsRelay, TextsAfterCloseAreNotSent) {
  Fixture f;
  PythonPeer peer;
  const uint32_t id = f.open_ok(peer.url());
  EXPECT_EQ(f.sockets.send(id, "before"), std::nullopt);
  f.sockets.close(id);
  EXPECT_EQ(f.sockets.send(id, "after"), std::nullopt);  // accepted, then dropped by the worker
  ASSERT_TRUE(f.recorder.wait_closed(id));
  EXPECT_EQ(peer.wait_received(2), (std::vector<std::string>{"1 before", "1 ~ended"}));
}

TEST(ObsSocketsRelay, BinaryMessageGivesNoEvent) {
  Fixture f;
  PythonPeer peer({"--no-echo"});
  const uint32_t id = f.open_ok(peer.url());
  f.sockets.send(id, "!binary");
  f.sockets.send(id, "!send after");
  EXPECT_EQ(f.wait_messages(id, 2), (std::vector<std::string>{"hello", "after"}));
}

TEST(ObsSocketsClose, CodesReported) {
  struct Case {
    const char* command;
    uint16_t code;
    const char* reason;
  } cases[] = {
      {"!close 4009 x", 4009, "x"},
      {"!close 1001 going away", 1001, "going away"},
      {"!close 3000 ", 3000, ""},
      {"!close-empty", 1005, ""},                       // no status code
      {"!close-raw 03f4686921", 1012, "hi!"},           // allowed on the wire though libsoup refuses it
      {"!close-raw 03ed", 1002, "Protocol violation"},  // 1005 may not be sent
      {"!close-raw 03e7", 1002, "Protocol violation"},  // 999
      {"!close-raw 1388", 1002, "Protocol violation"},  // 5000
      {"!reset", 1006, ""},
      {"!vanish", 1006, ""},
      {"!badutf8", 1006, ""},
  };
  Fixture f;
  PythonPeer peer({"--no-echo"});
  for (const auto& c : cases) {
    const uint32_t id = f.open_ok(peer.url());
    ASSERT_NE(id, 0u);
    f.sockets.send(id, c.command);
    const auto closed = f.recorder.wait_closed(id);
    ASSERT_TRUE(closed) << c.command;
    EXPECT_EQ(*closed, obs::closed_event_json(id, c.code, c.reason)) << c.command;
    const auto events = f.recorder.events_of(id);
    EXPECT_EQ(events.back().json["kind"], "closed") << c.command;
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const Event& e) { return e.json["kind"] == "closed"; }), 1)
        << c.command;
    EXPECT_TRUE(f.send_refused(id)) << c.command;
  }
}

TEST(ObsSocketsClose, ReportRules) {
  struct Case {
    obs::CloseObservation seen;
    obs::CloseReport expected;
  } cases[] = {
      {{4009, "x", false, false, true}, {4009, "x"}},
      {{1000, "", false, false, false}, {1000, ""}},  // our close answered
      {{0, "", false, false, true}, {1005, ""}},      // server's Close without status
      {{1005, "", false, false, true}, {1005, ""}},
      {{0, "", false, false, false}, {1006, ""}},      // reset or vanished
      {{4000, "r", false, false, true}, {4000, "r"}},  // a Close frame followed by a reset keeps its code
      {{1004, "", true, false, true}, {1002, "Protocol violation"}},
      {{5000, "", false, false, true}, {1002, "Protocol violation"}},
      {{1013, "later", true, false, true}, {1013, "later"}},
      {{0, "", true, false, false}, {1006, ""}},  // other protocol violations
      {{0, "", false, true, false}, {1006, ""}},  // bad UTF-8, oversized
  };
  for (const auto& c : cases) {
    EXPECT_EQ(obs::close_report(c.seen), c.expected) << c.seen.peer_code;
  }
}

TEST(ObsSocketsOrder, TenThousandEachWayOnOneSocket) {
  Fixture f;
  PythonPeer peer;
  const uint32_t id = f.open_ok(peer.url());
  constexpr int kCount = 10000;
  std::vector<std::string> expected = {"hello"};
  for (int i = 0; i < kCount; ++i) {
    expected.push_back("m" + std::to_string(i));
    ASSERT_EQ(f.sockets.send(id, expected.back()), std::nullopt);
  }
  f.sockets.send(id, "!flood " + std::to_string(kCount));
  for (int i = 0; i < kCount; ++i) expected.push_back(std::to_string(i));
  EXPECT_EQ(f.wait_messages(id, expected.size()), expected);
}

TEST(ObsSocketsOrder, TwentySocketsAtOnce) {
  Fixture f;
  PythonPeer peer;
  constexpr int kSockets = 20;
  constexpr int kCount = 1000;
  std::vector<uint32_t> ids;
  for (int s = 0; s < kSockets; ++s) ids.push_back(f.open_ok(peer.url(), "w" + std::to_string(s)));
  for (int i = 0; i < kCount; ++i) {
    for (uint32_t id : ids) ASSERT_EQ(f.sockets.send(id, std::to_string(id) + ":" + std::to_string(i)), std::nullopt);
  }
  for (uint32_t id : ids) f.sockets.send(id, "!flood " + std::to_string(kCount));
  for (size_t s = 0; s < ids.size(); ++s) {
    const uint32_t id = ids[s];
    std::vector<std::string> expected = {"hello"};
    for (int i = 0; i < kCount; ++i) expected.push_back(std::to_string(id) + ":" + std::to_string(i));
    for (int i = 0; i < kCount; ++i) expected.push_back(std::to_string(i));
    EXPECT_EQ(f.wait_messages(id, expected.size()), expected) << "socket " << id;
    for (const auto& e : f.recorder.events_of(id)) ASSERT_EQ(e.label, "w" + std::to_string(s));  // only its window
  }
}

TEST(ObsSocketsLifetime, DestroyingTheRecordStopsOpenSockets) {
  PythonPeer peer;
  Recorder recorder;
  MainContext main;
  {
    obs::ObsSockets sockets(recorder.sink());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(std::holds_alternative<uint32_t>(open_and_wait(main, sockets, peer.url())));
    ASSERT_TRUE(recorder.wait_total(3));  // the greetings
    ASSERT_EQ(recorder.total(), 3u);
  }
  // The record's end waits for every worker to end: whatever they would report has come by now, and they
  // reported nothing more (no "closed" event for a socket the program itself stopped).
  EXPECT_EQ(recorder.total(), 3u);
}

namespace {

// The socket workers still alive in this process (each names its thread).
size_t socket_threads() {
  size_t count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (std::getline(comm, name) && name == "velmora-obs") ++count;
  }
  return count;
}

// Network sockets held by this process (GLib's own pipes and wake-ups come and go as it likes).
size_t open_sockets() {
  size_t count = 0;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (std::filesystem::read_symlink(fd.path(), error).string().rfind("socket:", 0) == 0) ++count;
  }
  return count;
}

// Waits until `count` workers run (a thread names itself as it starts, and ends just after its last event).
bool socket_threads_become(size_t count, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (socket_threads() != count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

}  // namespace

TEST(ObsSocketsPeerLoss, KilledPeerClosesEverySocketOnceAndLeavesNothing) {
  Fixture f;
  {
    // A first socket opened and closed: GLib's own lazily made descriptors (its worker's wake-up) now exist.
    PythonPeer warm_up({"--no-greet"});
    const uint32_t id = f.open_ok(warm_up.url());
    f.sockets.close(id);
    ASSERT_TRUE(f.recorder.wait_closed(id));
  }
  ASSERT_TRUE(socket_threads_become(0, kHangBound));
  const size_t sockets_before = open_sockets();
  {
    PythonPeer peer({"--no-greet"});
    std::vector<uint32_t> ids;
    for (int i = 0; i < 3; ++i) ids.push_back(f.open_ok(peer.url()));
    EXPECT_EQ(ids, (std::vector<uint32_t>{2, 3, 4}));
    EXPECT_TRUE(socket_threads_become(3, kHangBound));
    EXPECT_EQ(open_sockets(), sockets_before + 3);
    peer.kill();
    for (uint32_t id : ids) {
      ASSERT_EQ(f.recorder.wait_closed(id, kHangBound), obs::closed_event_json(id, 1006, "")) << id;
      EXPECT_TRUE(f.send_refused(id));
    }
    ASSERT_TRUE(socket_threads_become(0, kHangBound));
    std::this_thread::sleep_for(200ms);  // nothing more may come
    for (uint32_t id : ids) {
      const auto events = f.recorder.events_of(id);
      EXPECT_EQ(events.size(), 1u) << id;
    }
  }
  // The sockets' connections went with their workers.
  EXPECT_EQ(open_sockets(), sockets_before);

  // OBS started again: opening works again.
  PythonPeer again;
  EXPECT_EQ(f.open_ok(again.url()), 5u);
}

TEST(ObsSocketsPeerLoss, SilentPeerIsDroppedAfterTheKeepAliveAllowance) {
  MainContext main;
  Recorder recorder;
  const obs::KeepAlive keep_alive{1, 1};
  obs::ObsSockets sockets(recorder.sink(), keep_alive);
  PythonPeer peer({"--no-greet"});
  // Answers the handshake, then nothing, and never closes: whatever ends its connection is the program.
  SilentPeer silent_peer;
  ASSERT_TRUE(silent_peer.ok());
  const auto open = [&](const std::string& url) {
    const auto result = open_and_wait(main, sockets, url);
    EXPECT_TRUE(std::holds_alternative<uint32_t>(result)) << result_text(result);
    return std::holds_alternative<uint32_t>(result) ? std::get<uint32_t>(result) : 0u;
  };
  const uint32_t answering = open(peer.url());
  const auto opening = std::chrono::steady_clock::now();
  const uint32_t silent = open(silent_peer.url());
  ASSERT_EQ(recorder.wait_closed(silent, kHangBound), obs::closed_event_json(silent, 1006, ""));
  const auto reported = std::chrono::steady_clock::now();
  const auto ended = silent_peer.wait_end(kHangBound);
  ASSERT_TRUE(ended) << "the program reported the drop but kept the connection";
  const auto seconds = [&](auto at) { return std::chrono::duration<double>(at - opening).count(); };
  // The allowance (1 s of pings + 1 s of grace) runs from the last word heard, at the earliest the opening.
  const double allowance = keep_alive.interval_seconds + keep_alive.deadline_seconds;
  EXPECT_GE(seconds(*ended), allowance);
  EXPECT_GE(seconds(reported), allowance);
  // The program pinged before it dropped the connection, and dropped it without a Close frame.
  size_t pings = 0;
  for (const auto& frame : silent_peer.frames()) {
    if (frame.opcode == 0x9 && frame.at <= *ended) ++pings;
    EXPECT_NE(frame.opcode, 0x8);
  }
  EXPECT_GE(pings, 1u);
  EXPECT_TRUE(socket_threads_become(1, kHangBound));  // its worker ended (and its place came back)
  std::printf("silent peer dropped %.2f s after its opening began, after %zu pings\n", seconds(*ended), pings);
  // A peer that answers its pings stays open well past the allowance.
  std::this_thread::sleep_for(3s);
  EXPECT_FALSE(recorder.wait_closed(answering, 0s));
  EXPECT_EQ(sockets.send(answering, "still here"), std::nullopt);
  recorder.wait_messages(answering, 1);
  EXPECT_EQ(recorder.events_of(answering).size(), 1u);
}

TEST(ObsSocketsClose, NothingOfASocketReachesThePageAfterABadText) {
  Fixture f;
  PythonPeer peer({"--no-greet", "--no-echo"});
  const uint32_t id = f.open_ok(peer.url());
  // A text frame that is not UTF-8 and, in the same segment, a good one: the first ends the socket for the page.
  f.sockets.send(id, "!badutf8 after");
  ASSERT_EQ(f.recorder.wait_closed(id, kHangBound), obs::closed_event_json(id, 1006, ""));
  ASSERT_TRUE(socket_threads_become(0, kHangBound));  // the worker is gone: nothing more can come
  const auto events = f.recorder.events_of(id);
  ASSERT_EQ(events.size(), 1u) << events.front().payload;
}

TEST(ObsSocketsClose, ACloseThePeerNeverAnswersEndsWithinTheBound) {
  obs::Limits limits;
  limits.close_answer_seconds = 1;
  Fixture f(limits);
  SilentPeer silent;
  ASSERT_TRUE(silent.ok());
  const uint32_t id = f.open_ok(silent.url());
  const auto asked = std::chrono::steady_clock::now();
  f.sockets.close(id);
  ASSERT_EQ(f.recorder.wait_closed(id, kHangBound), obs::closed_event_json(id, 1006, ""));
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
  EXPECT_GE(waited, limits.close_answer_seconds);  // the peer had its time to answer
  // The peer got the Close frame (1000, no reason), then the end of the connection, which it never closed itself.
  const auto ended = silent.wait_end(kHangBound);
  ASSERT_TRUE(ended);
  const auto frames = silent.frames();
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back().opcode, 0x8);
  EXPECT_EQ(frames.back().payload, std::string("\x03\xe8", 2));
  EXPECT_TRUE(socket_threads_become(0, kHangBound));
  std::printf("a close never answered ended %.2f s after obs_close (bound %u s)\n", waited,
              limits.close_answer_seconds);
}

TEST(ObsSocketsClose, EveryWayOfEndingGivesThePlaceBack) {
  // Three rounds of a full window, each socket ended another way; each round must find all its places again.
  Fixture f;
  PythonPeer peer({"--no-greet", "--no-echo"});
  const char* const ends[] = {
      nullptr /* obs_close, answered */, "!close 4000 x", "!close-empty", "!reset", "!vanish", "!badutf8"};
  for (int round = 0; round < 3; ++round) {
    std::vector<uint32_t> ids;
    for (size_t i = 0; i < obs::kMaxSocketsPerWindow; ++i) ids.push_back(f.open_ok(peer.url()));
    ASSERT_EQ(result_text(f.open(peer.url(), "main", 0)), obs::kTooManySockets) << round;
    for (size_t i = 0; i < ids.size(); ++i) {
      const char* end = ends[(i + static_cast<size_t>(round)) % std::size(ends)];
      if (end) {
        f.sockets.send(ids[i], end);
      } else {
        f.sockets.close(ids[i]);
      }
    }
    for (uint32_t id : ids) ASSERT_TRUE(f.recorder.wait_closed(id, kHangBound)) << id;
    ASSERT_TRUE(socket_threads_become(0, kHangBound)) << round;
  }
}

namespace {

// The "~ended" lines of the peer's log: connections the peer has seen end.
size_t ended_connections(const PythonPeer& peer) {
  const auto lines = peer.received();
  return static_cast<size_t>(std::count_if(
      lines.begin(), lines.end(), [](const std::string& line) { return std::string_view(line).ends_with(" ~ended"); }));
}

bool peer_connections_end(const PythonPeer& peer, size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + kHangBound;
  while (ended_connections(peer) < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

}  // namespace

TEST(ObsSocketsPlaces, ThreeHundredLoadsThatNeverCloseTheirSocketStayOpenAndBounded) {
  Fixture f;
  PythonPeer peer({"--no-greet", "--no-echo"});
  size_t most_threads = 0;
  std::vector<uint32_t> ids;
  for (obs::PageLoad load = 1; load <= 300; ++load) {
    const uint32_t id = f.open_ok(peer.url(), "main", load);
    ASSERT_NE(id, 0u) << "load " << load;
    ids.push_back(id);
    most_threads = std::max(most_threads, socket_threads());
  }
  EXPECT_LE(most_threads, obs::kMaxSocketsPerWindow);
  // The sockets of the first 268 loads were closed for later ones, oldest first, "going away" (the peer answers
  // with the same code); the last 32 are open.
  const size_t closed = ids.size() - obs::kMaxSocketsPerWindow;
  for (size_t i = 0; i < closed; ++i) {
    ASSERT_EQ(f.recorder.wait_closed(ids[i], kHangBound), obs::closed_event_json(ids[i], 1001, "")) << ids[i];
  }
  for (size_t i = closed; i < ids.size(); ++i) EXPECT_EQ(f.sockets.send(ids[i], "x"), std::nullopt) << ids[i];
  // The peer holds no more than the window's places.
  EXPECT_TRUE(peer_connections_end(peer, closed));
  EXPECT_EQ(ended_connections(peer), closed);
  // A worker names its thread as it starts: the count is read once the last one has.
  EXPECT_TRUE(socket_threads_become(obs::kMaxSocketsPerWindow, kHangBound)) << socket_threads();
}

TEST(ObsSocketsPlaces, LoadsThatOpenUseAndCloseSixtySocketsEachAreNeverRefused) {
  // Each load opens, uses (20 sends) and closes 60 sockets one after the other without waiting for their "closed"
  // events, then the page reloads: a closing socket's place comes back within the close bound, and an obs_open
  // that finds the window full of closing sockets waits for one.
  Fixture f;
  PythonPeer peer({"--no-greet", "--no-echo"});
  constexpr obs::PageLoad kLoads = 20;
  constexpr int kPerLoad = 60;
  std::vector<uint32_t> ids;
  for (obs::PageLoad load = 1; load <= kLoads; ++load) {
    for (int i = 0; i < kPerLoad; ++i) {
      const uint32_t id = f.open_ok(peer.url(), "main", load);
      ASSERT_NE(id, 0u) << "load " << load << ", socket " << i;
      for (int n = 0; n < 20; ++n) ASSERT_EQ(f.sockets.send(id, "m" + std::to_string(n), load), std::nullopt);
      f.sockets.close(id, load);
      ids.push_back(id);
      ASSERT_LE(socket_threads(), obs::kMaxSocketsPerWindow);
    }
  }
  for (uint32_t id : ids) ASSERT_EQ(f.recorder.wait_closed(id, kHangBound), obs::closed_event_json(id, 1000, ""));
  EXPECT_TRUE(socket_threads_become(0, kHangBound));
  // Every text reached the peer, none after its socket's close.
  const auto lines = peer.wait_received(ids.size() * 21);
  EXPECT_EQ(lines.size(), ids.size() * 21);
}

TEST(ObsSocketsPlaces, TheCurrentPagesSocketsAreNeverClosedToMakeRoom) {
  Fixture f;
  PythonPeer peer({"--no-greet", "--no-echo"});
  std::vector<uint32_t> earlier;
  for (size_t i = 0; i < obs::kMaxSocketsPerWindow; ++i) earlier.push_back(f.open_ok(peer.url(), "main", 1));
  // The next load sends on one socket of the first: it is the current page's now.
  const uint32_t kept = earlier[4];
  ASSERT_EQ(f.sockets.send(kept, "still mine", 2), std::nullopt);
  // Its 31 opens each close one of the other sockets of load 1, least recently used first.
  std::vector<uint32_t> current;
  for (size_t i = 0; i + 1 < obs::kMaxSocketsPerWindow; ++i) current.push_back(f.open_ok(peer.url(), "main", 2));
  for (uint32_t id : earlier) {
    if (id == kept) continue;
    EXPECT_EQ(f.recorder.wait_closed(id, kHangBound), obs::closed_event_json(id, 1001, "")) << id;
  }
  // Now every place is the current page's: the next open is refused, and nothing is closed for it.
  EXPECT_EQ(result_text(f.open(peer.url(), "main", 2)), obs::kTooManySockets);
  EXPECT_EQ(f.sockets.send(kept, "still open", 2), std::nullopt);
  for (uint32_t id : current) EXPECT_EQ(f.sockets.send(id, "open", 2), std::nullopt) << id;
  EXPECT_EQ(f.recorder.events_of(kept).size(), 0u);
  // The peer got the kept socket's texts: it stayed open all along.
  const auto lines = peer.wait_received(31 /* ~ended */ + 2 /* still */ + 31 /* open */);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.find(" still ") != std::string::npos; }),
            2);
}

TEST(ObsSocketsFragments, MessageTotalRule) {
  obs::MessageTotal total(10);
  EXPECT_TRUE(total.add(0x1, 4));            // a text frame without FIN
  EXPECT_TRUE(total.add(0x9, 100));          // a ping in between counts for nothing
  EXPECT_TRUE(total.add(0x0, 6));            // 10: the limit itself passes
  EXPECT_FALSE(total.add(0x0, 1));           // 11
  EXPECT_FALSE(total.add(0x0, 0));           // and stays past it
  EXPECT_TRUE(total.add(0x2, 10));           // a new message starts again from its own size
  EXPECT_FALSE(total.add(0x0, UINT64_MAX));  // no wrap-around
  EXPECT_TRUE(total.add(0x1, 0));
  EXPECT_FALSE(total.add(0x1, 11));
}

namespace {

// What AddressSanitizer may keep of freed memory (its default quarantine), in MiB; none in other builds.
#if defined(__SANITIZE_ADDRESS__)
constexpr double kSanitizerQuarantineMiB = 256;
#else
constexpr double kSanitizerQuarantineMiB = 0;
#endif

// The process's resident memory now (VmRSS), in MiB.
double resident_mib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;  // in kB
  }
  return 0;
}

// The most resident memory seen while it lives, sampled every 5 ms.
class PeakMemory {
 public:
  PeakMemory()
      : thread_([this] {
          while (!stop_) {
            const double now = resident_mib();
            double seen = peak_.load();
            while (now > seen && !peak_.compare_exchange_weak(seen, now)) {
            }
            std::this_thread::sleep_for(5ms);
          }
        }) {}
  ~PeakMemory() {
    stop_ = true;
    thread_.join();
  }
  double peak() const { return peak_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<double> peak_{0};
  std::thread thread_;
};

// The peer's log line that starts with `prefix`, once it is there (or "" after the hang bound).
std::string peer_line(const PythonPeer& peer, const std::string& prefix) {
  const auto deadline = std::chrono::steady_clock::now() + kHangBound;
  do {
    for (const auto& line : peer.received()) {
      if (line.rfind(prefix, 0) == 0) return line;
    }
    std::this_thread::sleep_for(10ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return {};
}

}  // namespace

TEST(ObsSocketsFragments, FragmentsForEverEndTheSocketAndHostMemoryStaysBounded) {
  // The real limit (64 MiB): a text frame without FIN, then 16 KiB continuation frames for ever, from a peer that
  // answers nothing and never closes.
  obs::Limits limits;
  limits.close_answer_seconds = 1;
  Fixture f(limits);
  PythonPeer peer({"--no-greet", "--no-echo"});
  const uint32_t id = f.open_ok(peer.url());
  const double before = resident_mib();
  PeakMemory memory;
  const auto start = std::chrono::steady_clock::now();
  f.sockets.send(id, "!fragments 16384");
  ASSERT_EQ(f.recorder.wait_closed(id, kHangBound), obs::closed_event_json(id, 1006, ""));
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(f.recorder.events_of(id).size(), 1u);  // no message: the one it sent never ended
  // 1009 went to the peer, and the host dropped the connection (the peer sends until it breaks).
  EXPECT_EQ(peer_line(peer, "1 ~close-frame"), "1 ~close-frame 1009");
  const std::string flood = peer_line(peer, "1 ~fragments");
  ASSERT_FALSE(flood.empty());
  unsigned long long sent = 0;
  char ended[64] = {};
  ASSERT_EQ(std::sscanf(flood.c_str(), "1 ~fragments %llu %63s", &sent, ended), 2) << flood;
  EXPECT_GT(sent, obs::kMaxIncomingMessage);
  EXPECT_TRUE(socket_threads_become(0, kHangBound));
  // The host kept about one message's limit of it, whatever the peer sent: the message up to the limit and the
  // frames in flight, less than twice the limit. Under AddressSanitizer freed memory waits in its quarantine
  // (256 MiB at most) and every reallocation of the growing message leaves its old block there.
  const double peak = memory.peak();
  EXPECT_GT(peak, before);  // the sampler ran
  EXPECT_LT(peak - before, 2.0 * obs::kMaxIncomingMessage / (1024 * 1024) + kSanitizerQuarantineMiB)
      << "peak " << peak << " MiB";
  std::printf("fragment flood: closed after %.2f s, the peer sent %.1f MiB (%s), peak memory %.0f -> %.0f MiB\n", took,
              sent / 1048576.0, ended, before, peak);
}
