#pragma once
// Real peers for the OBS relay tests: the python3-websockets server script and a raw TCP
// listener for handshake checks, plus an event recorder standing in for the host's sink.

#include "obs/obs_connection.h"
#include "obs/obs_sockets.h"
#include "support/glib_owners.h"

#include <arpa/inet.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>
#include <vector>

namespace obs_test {

using namespace std::chrono_literals;

// The python3-websockets peer (tests/scripts/obs/ws_peer.py), killed by its pid when done.
class PythonPeer {
 public:
  explicit PythonPeer(std::vector<std::string> extra = {}) {
    char log_template[] = "/tmp/velmora-obs-peer-XXXXXX";
    const int fd = mkstemp(log_template);
    if (fd >= 0) ::close(fd);
    log_path_ = log_template;
    std::vector<const char*> argv = {"/usr/bin/python3", VELMORA_TEST_SCRIPTS_DIR "/obs/ws_peer.py", "--log",
                                     log_path_.c_str()};
    for (const auto& arg : extra) argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    support::GErrorOut error;
    process_ = support::adopt(g_subprocess_newv(argv.data(), G_SUBPROCESS_FLAGS_STDOUT_PIPE, error.out()));
    if (!process_) {
      ADD_FAILURE() << "cannot start the peer: " << error.message();
      return;
    }
    auto lines = support::adopt(g_data_input_stream_new(g_subprocess_get_stdout_pipe(process_.get())));
    support::GCharPtr line(g_data_input_stream_read_line(lines.get(), nullptr, nullptr, nullptr));
    if (!line || std::sscanf(line.get(), "PORT %hu", &port_) != 1) ADD_FAILURE() << "the peer did not start";
  }
  ~PythonPeer() {
    if (process_) {
      g_subprocess_force_exit(process_.get());
      g_subprocess_wait(process_.get(), nullptr, nullptr);
    }
    std::filesystem::remove(log_path_);
  }
  uint16_t port() const { return port_; }
  // Ends the peer at once (SIGKILL): the system closes its connections, no Close frame goes out.
  void kill() {
    if (!process_) return;
    g_subprocess_force_exit(process_.get());
    g_subprocess_wait(process_.get(), nullptr, nullptr);
  }
  // Freezes the peer (SIGSTOP), like a machine gone to sleep: its connections stay open, nothing answers.
  // A frozen peer is still killed at the end.
  void freeze() {
    if (process_) g_subprocess_send_signal(process_.get(), SIGSTOP);
  }
  std::string url(const std::string& host = "127.0.0.1") const {
    return "ws://" + host + ":" + std::to_string(port_) + "/";
  }
  // Texts the peer received, in order, as "<connection> <text>" lines.
  std::vector<std::string> received() const {
    std::vector<std::string> out;
    std::ifstream in(log_path_);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  // received() once it holds `count` lines, or after 20 s. The peer writes a text down when its handler
  // takes it from the queue, which may be after the close handshake that ended the connection; the
  // connection's last line is "<connection> ~ended".
  std::vector<std::string> wait_received(size_t count) const {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    auto lines = received();
    while (lines.size() < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
      lines = received();
    }
    return lines;
  }

 private:
  support::GObjectPtr<GSubprocess> process_;
  std::string log_path_;
  uint16_t port_ = 0;
};

struct Event {
  std::string label;
  std::string name;
  std::string payload;  // as sent
  nlohmann::json json;  // parsed once
};

// The sink: worker threads append, the test waits. Events are filed per socket id as they come,
// so waiting on thousands of them stays cheap.
class Recorder {
 public:
  obs::EventSink sink() {
    return [this](const std::string& label, const std::string& name, std::string payload) {
      auto parsed = nlohmann::json::parse(payload);
      const uint32_t id = parsed["id"];
      std::lock_guard lock(mutex_);
      auto& mine = by_id_[id];
      if (parsed["kind"] == "message") ++messages_[id];
      if (parsed["kind"] == "closed") closed_[id] = payload;
      mine.push_back({label, name, std::move(payload), std::move(parsed)});
      ++total_;
      changed_.notify_all();
    };
  }
  // Waits until at least `count` events have come in, from any socket.
  bool wait_total(size_t count, std::chrono::seconds limit = 20s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return total_ >= count; });
  }
  bool wait_messages(uint32_t id, size_t count, std::chrono::seconds limit = 20s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return messages_[id] >= count; });
  }
  // Waits for the "closed" event of a socket and returns its payload as sent.
  std::optional<std::string> wait_closed(uint32_t id, std::chrono::seconds limit = 20s) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return closed_.count(id) > 0; });
    const auto it = closed_.find(id);
    return it == closed_.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  size_t total() {
    std::lock_guard lock(mutex_);
    return total_;
  }
  std::vector<Event> events_of(uint32_t id) {
    std::lock_guard lock(mutex_);
    return by_id_[id];
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<uint32_t, std::vector<Event>> by_id_;
  std::map<uint32_t, size_t> messages_;
  std::map<uint32_t, std::string> closed_;
  size_t total_ = 0;
};

// A main context of the test's own, pushed as thread-default, so obs_open's results arrive here.
class MainContext {
 public:
  MainContext() : context_(g_main_context_new()) { g_main_context_push_thread_default(context_.get()); }
  ~MainContext() {
    while (g_main_context_iteration(context_.get(), FALSE)) {
    }
    g_main_context_pop_thread_default(context_.get());
  }
  // Iterates until `done` holds or the limit passes.
  bool run_until(const std::function<bool()>& done, std::chrono::seconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      g_main_context_iteration(context_.get(), FALSE);
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

 private:
  support::GMainContextPtr context_;
};

// The host names a test knows, answered from a table of its own instead of the system's resolver, so no
// lookup in a test leaves the machine: a name in the table resolves to its addresses, in their order, and
// every other name fails at once as not found. Installed as GIO's default resolver while this lives.
class LocalNames {
 public:
  using Table = std::map<std::string, std::vector<std::string>>;  // name -> IP literals, in order

  explicit LocalNames(Table table) : previous_(g_resolver_get_default()) {
    resolver_ = support::adopt(static_cast<GResolver*>(g_object_new(type(), nullptr)));
    g_object_set_data_full(G_OBJECT(resolver_.get()), "names", new Table(std::move(table)),
                           [](gpointer data) { delete static_cast<Table*>(data); });
    g_resolver_set_default(resolver_.get());
  }
  ~LocalNames() { g_resolver_set_default(previous_.get()); }
  LocalNames(const LocalNames&) = delete;
  LocalNames& operator=(const LocalNames&) = delete;

 private:
  static GList* lookup(GResolver* resolver, const char* name, GError** error) {
    const auto* table = static_cast<const Table*>(g_object_get_data(G_OBJECT(resolver), "names"));
    GList* addresses = nullptr;
    if (auto found = table->find(name); found != table->end()) {
      for (const auto& literal : found->second)
        addresses = g_list_append(addresses, g_inet_address_new_from_string(literal.c_str()));
    }
    if (!addresses) g_set_error(error, G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, "no such name here: %s", name);
    return addresses;
  }
  static void lookup_async(GResolver* resolver, const char* name, GCancellable* cancellable, GAsyncReadyCallback done,
                           gpointer data) {
    auto task = support::adopt(g_task_new(resolver, cancellable, done, data));
    GError* error = nullptr;
    if (GList* addresses = lookup(resolver, name, &error)) {
      g_task_return_pointer(task.get(), addresses, reinterpret_cast<GDestroyNotify>(g_resolver_free_addresses));
    } else {
      g_task_return_error(task.get(), error);
    }
  }
  static GList* lookup_finish(GResolver*, GAsyncResult* result, GError** error) {
    return static_cast<GList*>(g_task_propagate_pointer(G_TASK(result), error));
  }
  static GType type() {
    static const GType registered = g_type_register_static_simple(
        G_TYPE_RESOLVER, "VelmoraTestLocalNames", sizeof(GResolverClass),
        [](gpointer klass, gpointer) {
          auto* resolver = G_RESOLVER_CLASS(klass);
          resolver->lookup_by_name = [](GResolver* r, const char* name, GCancellable*, GError** error) {
            return lookup(r, name, error);
          };
          resolver->lookup_by_name_async = lookup_async;
          resolver->lookup_by_name_finish = lookup_finish;
          resolver->lookup_by_name_with_flags = [](GResolver* r, const char* name, GResolverNameLookupFlags,
                                                   GCancellable*, GError** error) { return lookup(r, name, error); };
          resolver->lookup_by_name_with_flags_async =
              [](GResolver* r, const char* name, GResolverNameLookupFlags, GCancellable* cancellable,
                 GAsyncReadyCallback done, gpointer data) { lookup_async(r, name, cancellable, done, data); };
          resolver->lookup_by_name_with_flags_finish = lookup_finish;
        },
        sizeof(GResolver), nullptr, G_TYPE_FLAG_NONE);
    return registered;
  }

  support::GObjectPtr<GResolver> previous_;
  support::GObjectPtr<GResolver> resolver_;
};

// obs_open, waited for on the test's main context.
inline obs::ObsSockets::OpenResult open_and_wait(MainContext& main, obs::ObsSockets& sockets, const std::string& url,
                                                 const std::string& label = "main",
                                                 const std::string& protocol = "obswebsocket.json") {
  std::optional<obs::ObsSockets::OpenResult> result;
  sockets.open(url, protocol, label, [&](obs::ObsSockets::OpenResult r) { result = std::move(r); });
  if (!main.run_until([&] { return result.has_value(); })) {
    ADD_FAILURE() << "obs_open did not finish";
    return std::string("hung");
  }
  return *result;
}

inline std::string result_text(const obs::ObsSockets::OpenResult& r) {
  if (auto* id = std::get_if<uint32_t>(&r)) return "id " + std::to_string(*id);
  return std::get<std::string>(r);
}

// A raw TCP listener that accepts one connection, records the request head and answers with
// whatever `respond` returns for it (nothing at all when it returns std::nullopt).
class RawListener {
 public:
  using Responder = std::function<std::optional<std::string>(const std::string& request)>;

  explicit RawListener(Responder respond, bool ipv6 = false) : respond_(std::move(respond)) {
    fd_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_storage addr{};
    socklen_t len;
    if (ipv6) {
      auto* a6 = reinterpret_cast<sockaddr_in6*>(&addr);
      a6->sin6_family = AF_INET6;
      a6->sin6_addr = in6addr_loopback;
      len = sizeof *a6;
    } else {
      auto* a4 = reinterpret_cast<sockaddr_in*>(&addr);
      a4->sin_family = AF_INET;
      a4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      len = sizeof *a4;
    }
    ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) == 0 && ::listen(fd_, 4) == 0 &&
          ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
    port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port
                       : reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
    if (ok_) thread_ = std::thread([this] { serve(); });
  }
  ~RawListener() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    {
      std::lock_guard lock(mutex_);
      if (client_ >= 0) ::shutdown(client_, SHUT_RDWR);
      stop_ = true;
    }
    if (thread_.joinable()) thread_.join();
    if (client_ >= 0) ::close(client_);
  }
  bool ok() const { return ok_; }
  uint16_t port() const { return port_; }
  std::string request() {
    std::lock_guard lock(mutex_);
    return request_;
  }

 private:
  void serve() {
    const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    {
      std::lock_guard lock(mutex_);
      client_ = client;
      if (stop_) return;
    }
    std::string head;
    char buffer[1024];
    while (head.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      head.append(buffer, static_cast<size_t>(n));
    }
    {
      std::lock_guard lock(mutex_);
      request_ = head;
    }
    if (auto answer = respond_(head)) {
      if (answer->empty()) {  // close without a word
        ::shutdown(client, SHUT_RDWR);
        return;
      }
      (void)!::send(client, answer->data(), answer->size(), MSG_NOSIGNAL);
    }
    // Hold the connection open until the test ends (a silent server, or an open socket).
    while (::recv(client, buffer, sizeof buffer, 0) > 0) {
    }
  }

  Responder respond_;
  int fd_ = -1;
  int client_ = -1;
  bool ok_ = false;
  bool stop_ = false;
  uint16_t port_ = 0;
  std::mutex mutex_;
  std::string request_;
  std::thread thread_;
};

// The Sec-WebSocket-Key of a recorded request.
inline std::string request_key(const std::string& request) {
  const std::string name = "Sec-WebSocket-Key: ";
  const size_t at = request.find(name);
  if (at == std::string::npos) return {};
  const size_t end = request.find("\r\n", at);
  return request.substr(at + name.size(), end - at - name.size());
}

// An in-process WebSocket peer that accepts one connection, answers its opening handshake and then never says
// another word: no pong, no Close frame, and it never closes the connection (until it is destroyed). It records
// the frames the client sends, with the time each came, and when it saw the end of input: so a test can tell what
// the client did, and that whatever ended the connection was the client.
class SilentPeer {
 public:
  using Clock = std::chrono::steady_clock;
  struct Frame {
    uint8_t opcode;
    std::string payload;
    Clock::time_point at;
  };

  SilentPeer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) == 0 && ::listen(fd_, 4) == 0 &&
          ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
    port_ = ntohs(addr.sin_port);
    if (ok_) thread_ = std::thread([this] { serve(); });
  }
  ~SilentPeer() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
      if (client_ >= 0) ::shutdown(client_, SHUT_RDWR);
      changed_.notify_all();
    }
    ::shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
    if (client_ >= 0) ::close(client_);
  }
  SilentPeer(const SilentPeer&) = delete;
  SilentPeer& operator=(const SilentPeer&) = delete;

  bool ok() const { return ok_; }
  std::string url() const { return "ws://127.0.0.1:" + std::to_string(port_) + "/"; }
  // When the peer saw the end of its input; std::nullopt when it has not within `limit`.
  std::optional<Clock::time_point> wait_end(std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return ended_at_.has_value(); });
    return ended_at_;
  }
  std::vector<Frame> frames() {
    std::lock_guard lock(mutex_);
    return frames_;
  }

 private:
  void serve() {
    const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    {
      std::lock_guard lock(mutex_);
      client_ = client;
      if (stop_) return;
    }
    std::string input;
    char buffer[4096];
    size_t head_end;
    while ((head_end = input.find("\r\n\r\n")) == std::string::npos) {
      const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) return end_of_input();
      input.append(buffer, static_cast<size_t>(n));
    }
    const std::string answer =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
        obs::websocket_accept(request_key(input.substr(0, head_end + 4))) +
        "\r\nSec-WebSocket-Protocol: obswebsocket.json\r\n\r\n";
    (void)!::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
    input.erase(0, head_end + 4);
    for (;;) {
      take_frames(input);
      const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) return end_of_input();
      input.append(buffer, static_cast<size_t>(n));
    }
  }
  // The complete (masked) client frames at the start of `input`.
  void take_frames(std::string& input) {
    for (;;) {
      if (input.size() < 2) return;
      const auto byte = [&](size_t i) { return static_cast<uint8_t>(input[i]); };
      uint64_t length = byte(1) & 0x7f;
      size_t at = 2;
      if (length == 126) {
        if (input.size() < 4) return;
        length = (uint64_t{byte(2)} << 8) | byte(3);
        at = 4;
      } else if (length == 127) {
        if (input.size() < 10) return;
        length = 0;
        for (size_t i = 2; i < 10; ++i) length = (length << 8) | byte(i);
        at = 10;
      }
      const size_t mask_at = at;
      if (byte(1) & 0x80) at += 4;
      if (input.size() < at + length) return;
      Frame frame{static_cast<uint8_t>(byte(0) & 0x0f), input.substr(at, length), Clock::now()};
      if (byte(1) & 0x80) {
        for (size_t i = 0; i < frame.payload.size(); ++i) frame.payload[i] ^= input[mask_at + i % 4];
      }
      input.erase(0, at + length);
      std::lock_guard lock(mutex_);
      frames_.push_back(std::move(frame));
      changed_.notify_all();
    }
  }
  void end_of_input() {
    std::lock_guard lock(mutex_);
    ended_at_ = Clock::now();
    changed_.notify_all();
    // The connection stays open until the peer is destroyed.
  }

  int fd_ = -1;
  int client_ = -1;
  bool ok_ = false;
  bool stop_ = false;
  uint16_t port_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Frame> frames_;
  std::optional<Clock::time_point> ended_at_;
  std::thread thread_;
};

// A loopback TCP port held for the test: listening (connections wait in its queue, never accepted), or only
// bound, where every connection is refused and nothing else can take the port meanwhile.
class HeldPort {
 public:
  explicit HeldPort(bool listening) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) == 0 && (!listening || ::listen(fd_, 4) == 0) &&
          ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
    port_ = ntohs(addr.sin_port);
  }
  ~HeldPort() { ::close(fd_); }
  HeldPort(const HeldPort&) = delete;
  HeldPort& operator=(const HeldPort&) = delete;

  bool ok() const { return ok_; }
  uint16_t port() const { return port_; }
  // Whether a connection has come in: the kernel queues it before the client's connect returns.
  bool has_connection() const {
    pollfd waiting{fd_, POLLIN, 0};
    return ::poll(&waiting, 1, 0) == 1;
  }
  support::GObjectPtr<GSocketAddress> address() const {
    return support::adopt(g_inet_socket_address_new_from_string("127.0.0.1", port_));
  }

 private:
  int fd_ = -1;
  bool ok_ = false;
  uint16_t port_ = 0;
};

// An unmasked server text frame.
inline std::string text_frame(const std::string& text) {
  std::string frame = "\x81";
  frame.push_back(static_cast<char>(text.size()));
  return frame + text;
}

}  // namespace obs_test
