// The connection routine: URL → target, the exact handshake request, the checks of the answer,
// address order and time limits, against raw TCP listeners and the python peer.
#include "obs/obs_connection.h"

#include "obs_test_support.h"

#include <atomic>

using namespace obs_test;

namespace {

std::string accept_response(const std::string& request, const std::string& extra_headers,
                            const std::string& protocol_header = "Sec-WebSocket-Protocol: obswebsocket.json\r\n") {
  return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
         obs::websocket_accept(request_key(request)) + "\r\n" + protocol_header + extra_headers + "\r\n";
}

support::Url url(const std::string& text) {
  auto parsed = support::Url::parse(text);
  EXPECT_TRUE(parsed) << text;
  return *parsed;
}

}  // namespace

TEST(ObsTarget, FromUrl) {
  struct Case {
    const char* url;
    obs::ObsTarget expected;
  } cases[] = {
      {"ws://localhost:4455", {"localhost", 4455, "/", "localhost:4455"}},
      {"ws://localhost", {"localhost", 80, "/", "localhost"}},  // no port: 80
      {"WS://LocalHost:80/a/b?c=d#frag", {"localhost", 80, "/a/b?c=d", "localhost"}},
      {"ws://user:pw@127.0.0.1:4455/x", {"127.0.0.1", 4455, "/x", "127.0.0.1:4455"}},  // no user information
      {"ws://[::1]:4455", {"::1", 4455, "/", "[::1]:4455"}},                           // IPv6 literal accepted
      {"ws://h/?", {"h", 80, "/", "h"}},
  };
  for (const auto& c : cases) {
    const auto target = obs::obs_target_from_url(url(c.url));
    ASSERT_TRUE(std::holds_alternative<obs::ObsTarget>(target)) << c.url;
    EXPECT_EQ(std::get<obs::ObsTarget>(target), c.expected) << c.url;
  }
}

TEST(ObsHandshake, AcceptValue) {
  // The example key and answer of RFC 6455 section 1.3.
  EXPECT_EQ(obs::websocket_accept("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(ObsHandshake, RequestIsExactlyTheListedHeaders) {
  RawListener listener([](const std::string& request) { return accept_response(request, ""); });
  ASSERT_TRUE(listener.ok());
  const std::string port = std::to_string(listener.port());
  const auto result = obs::connect_obs(
      std::get<obs::ObsTarget>(obs::obs_target_from_url(url("ws://u:p@127.0.0.1:" + port + "/obs/path?x=1&y#frag"))));
  ASSERT_TRUE(std::holds_alternative<support::GObjectPtr<GSocketConnection>>(result));
  const std::string request = listener.request();
  const std::string key = request_key(request);
  EXPECT_EQ(request,
            "GET /obs/path?x=1&y HTTP/1.1\r\n"
            "Host: 127.0.0.1:" +
                port +
                "\r\n"
                "Connection: Upgrade\r\n"
                "Upgrade: websocket\r\n"
                "Sec-WebSocket-Version: 13\r\n"
                "Sec-WebSocket-Key: " +
                key +
                "\r\n"
                "Sec-WebSocket-Protocol: obswebsocket.json\r\n"
                "\r\n");
  gsize decoded_length = 0;
  support::GCharPtr decoded(reinterpret_cast<gchar*>(g_base64_decode(key.c_str(), &decoded_length)));
  EXPECT_EQ(decoded_length, 16u) << key;
}

TEST(ObsHandshake, AnswersThatFailTheHandshake) {
  using Make = std::function<std::optional<std::string>(const std::string&)>;
  struct Case {
    const char* name;
    Make respond;
  } cases[] = {
      {"no subprotocol", [](const std::string& r) { return accept_response(r, "", ""); }},
      {"other subprotocol",
       [](const std::string& r) { return accept_response(r, "", "Sec-WebSocket-Protocol: obswebsocket.msgpack\r\n"); }},
      {"two subprotocols",
       [](const std::string& r) { return accept_response(r, "Sec-WebSocket-Protocol: obswebsocket.json\r\n"); }},
      {"status 200",
       [](const std::string& r) {
         auto a = accept_response(r, "");
         return "HTTP/1.1 200 OK" + a.substr(a.find("\r\n"));
       }},
      {"wrong accept",
       [](const std::string&) {
         return std::string(
             "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
             "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"
             "Sec-WebSocket-Protocol: obswebsocket.json\r\n\r\n");
       }},
      {"no upgrade header",
       [](const std::string& r) {
         auto a = accept_response(r, "");
         return a.replace(a.find("Upgrade: websocket\r\n"), 20, "");
       }},
      {"an extension nobody asked for",
       [](const std::string& r) { return accept_response(r, "Sec-WebSocket-Extensions: permessage-deflate\r\n"); }},
      {"closes without answering", [](const std::string&) { return std::string(); }},  // "" = close at once
      {"garbage", [](const std::string&) { return std::string("SSH-2.0-OpenSSH\r\n\r\n"); }},
      {"a head longer than the handshake reads",
       [](const std::string& r) {
         return accept_response(r, "X-Padding: " + std::string(obs::kMaxResponseHead, 'x') + "\r\n");
       }},
  };
  for (const auto& c : cases) {
    RawListener listener(c.respond);
    ASSERT_TRUE(listener.ok());
    const auto result = obs::connect_obs({"127.0.0.1", listener.port(), "/", "127.0.0.1"});
    ASSERT_TRUE(std::holds_alternative<std::string>(result)) << c.name;
    EXPECT_EQ(std::get<std::string>(result), "unreachable") << c.name;
  }
}

TEST(ObsHandshake, HeaderNamesAndTokensAreCaseInsensitive) {
  RawListener listener([](const std::string& request) {
    return "HTTP/1.1 101 OK\r\nupgrade: WebSocket\r\nCONNECTION: keep-alive, upgrade\r\nsec-websocket-accept: " +
           obs::websocket_accept(request_key(request)) + "\r\nsec-websocket-protocol:   obswebsocket.json \r\n\r\n";
  });
  ASSERT_TRUE(listener.ok());
  const auto result = obs::connect_obs({"127.0.0.1", listener.port(), "/", "127.0.0.1"});
  EXPECT_TRUE(std::holds_alternative<support::GObjectPtr<GSocketConnection>>(result));
}

TEST(ObsConnect, UnreachableCases) {
  const HeldPort refusing(/*listening=*/false);
  ASSERT_TRUE(refusing.ok());
  const LocalNames names(LocalNames::Table{{"obs.test", {"127.0.0.1"}}});

  struct Case {
    const char* name;
    obs::ObsTarget target;
  } cases[] = {
      {"nothing listens", {"127.0.0.1", refusing.port(), "/", "x"}},
      {"a name that resolves to where nothing listens", {"obs.test", refusing.port(), "/", "x"}},
      {"host does not resolve", {"no-such-host.test", 4455, "/", "x"}},
  };
  for (const auto& c : cases) {
    const auto result = obs::connect_obs(c.target);
    ASSERT_TRUE(std::holds_alternative<std::string>(result)) << c.name;
    EXPECT_EQ(std::get<std::string>(result), "unreachable") << c.name;
  }
}

TEST(ObsConnect, SilentServerTimesOutAsUnreachable) {
  RawListener silent([](const std::string&) -> std::optional<std::string> { return std::nullopt; });
  ASSERT_TRUE(silent.ok());
  const auto start = std::chrono::steady_clock::now();
  const auto result = obs::connect_obs({"127.0.0.1", silent.port(), "/", "127.0.0.1"});
  const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_TRUE(std::holds_alternative<std::string>(result));
  EXPECT_EQ(std::get<std::string>(result), "unreachable");
  // It waited for the handshake's limit: a slow server is not given up on early.
  EXPECT_GE(elapsed, obs::kHandshakeTimeoutSeconds - 0.5);
  std::printf("silent server: unreachable after %.2f s\n", elapsed);
}

TEST(ObsConnect, TricklingServerEndsAtTheDeadline) {
  // One byte of a never-ending answer every 100 ms: each wait is short, so only the overall deadline ends it.
  const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(::listen(server, 1), 0);
  ASSERT_EQ(::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length), 0);
  std::atomic<bool> stop{false};
  std::atomic<int> trickled{0};  // bytes the server got into the connection
  std::atomic<bool> cut{false};  // the client dropped the connection while the server still trickled
  std::thread trickle([&] {
    const int client = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    const std::string answer = "HTTP/1.1 101 Switching Protocols\r\nX-Padding: " + std::string(1000, 'x');
    for (char byte : answer) {
      if (stop) break;
      if (::send(client, &byte, 1, MSG_NOSIGNAL) != 1) {
        cut = true;
        break;
      }
      ++trickled;
      // Sleeps in short steps, so that the end of the test is noticed at once.
      for (int i = 0; i < 10 && !stop; ++i) std::this_thread::sleep_for(10ms);
    }
    ::close(client);
  });
  constexpr unsigned kDeadline = 2;
  const auto start = std::chrono::steady_clock::now();
  const auto result = obs::connect_obs({"127.0.0.1", ntohs(address.sin_port), "/", "127.0.0.1"}, kDeadline);
  const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The client has dropped the connection: the server's next byte meets a reset (or at least not an error-free
  // send for long). Give it the hang bound to notice, then stop it.
  for (const auto limit = std::chrono::steady_clock::now() + 20s; !cut && std::chrono::steady_clock::now() < limit;) {
    std::this_thread::sleep_for(10ms);
  }
  stop = true;
  ::shutdown(server, SHUT_RDWR);
  ::close(server);
  trickle.join();
  ASSERT_TRUE(std::holds_alternative<std::string>(result));
  EXPECT_EQ(std::get<std::string>(result), "unreachable");
  // It ended at the deadline and for it: not before (the steady clock and GLib's monotonic one are the same
  // clock; the last wait is a poll in whole milliseconds, so it may end within one of the deadline), while the
  // server was still trickling (a byte every 100 ms: some 20 by then), and it was the client that dropped the
  // connection.
  EXPECT_GE(elapsed, kDeadline - 0.005);
  EXPECT_GE(trickled.load(), 10);
  EXPECT_TRUE(cut);
  EXPECT_LT(elapsed, 20.0);  // the hang bound: without the deadline it would take 100 s
  std::printf("trickling server, %u s deadline: unreachable after %.2f s, %d bytes trickled\n", kDeadline, elapsed,
              trickled.load());
}

TEST(ObsConnect, TriesEachAddressInOrder) {
  // A refused address, then listener A, then listener B: A gets the connection and B never hears of it.
  const HeldPort refusing(/*listening=*/false), a(/*listening=*/true), b(/*listening=*/true);
  ASSERT_TRUE(refusing.ok() && a.ok() && b.ok());
  std::vector<support::GObjectPtr<GSocketAddress>> addresses;
  addresses.push_back(refusing.address());
  addresses.push_back(a.address());
  addresses.push_back(b.address());
  auto connection = obs::connect_first(addresses);
  ASSERT_TRUE(connection);
  support::GErrorOut error;
  auto remote = support::adopt(g_socket_connection_get_remote_address(connection.get(), error.out()));
  ASSERT_TRUE(remote);
  EXPECT_EQ(g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(remote.get())), a.port());
  EXPECT_TRUE(a.has_connection());
  EXPECT_FALSE(b.has_connection());
}

TEST(ObsConnect, Ipv6Literal) {
  RawListener v6([](const std::string& request) { return accept_response(request, ""); }, /*ipv6=*/true);
  // Debian 12, the machines the README names, has an IPv6 loopback: without one the requirement is not shown.
  ASSERT_TRUE(v6.ok()) << "cannot listen on [::1]: this machine has no IPv6 loopback";
  const auto target = obs::obs_target_from_url(url("ws://[::1]:" + std::to_string(v6.port())));
  const auto result = obs::connect_obs(std::get<obs::ObsTarget>(target));
  EXPECT_TRUE(std::holds_alternative<support::GObjectPtr<GSocketConnection>>(result));
  EXPECT_NE(v6.request().find("Host: [::1]:" + std::to_string(v6.port()) + "\r\n"), std::string::npos);
}
