// Real peers for the updater tests: a minisign key pair made with the minisign tool at test time, a local
// HTTP(S) server (libsoup's SoupServer, in process, on the test's main context), and a few helpers.
#pragma once

#include "main_loop.h"
#include "support/glib_owners.h"
#include "test_files.h"

#include <gio/gio.h>
#include <glib/gstdio.h>
#include <libsoup/soup.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace updater::testing {

using test_files::read_file;
using test_files::TempDir;
using test_files::write_file;
using test_loop::run_for;
using test_loop::run_until;

inline std::string base64(const std::string& bytes) {
  support::GCharPtr text(g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size()));
  return text.get();
}

// Runs a program, throws unless it exits with 0.
inline std::string run_tool(const std::vector<std::string>& argv, const std::string& directory = {}) {
  // g_spawn_sync takes non-const gchar**, so each argument's buffer is cast; the strings in `argv`
  // outlive the call, so the pointers stay valid.
  std::vector<char*> args;
  for (const auto& argument : argv) args.push_back(const_cast<char*>(argument.c_str()));
  // The argument vector must end with a null pointer.
  args.push_back(nullptr);
  gchar* out = nullptr;
  gchar* err = nullptr;
  gint status = 0;
  support::GErrorOut error;
  // An empty `directory` passes null, so the child runs in the current directory;
  // G_SPAWN_SEARCH_PATH lets a bare name like "minisign" be found on PATH.
  const bool spawned = g_spawn_sync(directory.empty() ? nullptr : directory.c_str(), args.data(), nullptr,
                                    G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, &err, &status, error.out());
  support::GCharPtr out_owner(out), err_owner(err);
  // A failed spawn and a nonzero exit status both throw; the child's stderr is appended to the
  // message.
  if (!spawned || !g_spawn_check_wait_status(status, nullptr)) {
    throw std::runtime_error(argv[0] + " failed: " + error.message() + (err ? err : ""));
  }
  // Returns the child's stdout, or an empty string if none was captured.
  return out ? out : "";
}

// A throwaway minisign key pair, made with the minisign tool; packages are signed with it the same way.
class KeyPair {
 public:
  KeyPair() {
    // -W writes the secret key without a password, so neither keygen nor signing prompts.
    run_tool({"minisign", "-G", "-W", "-p", (dir_ / "key.pub").string(), "-s", (dir_ / "key.sec").string()});
    // The whole public-key file is encoded, comment line included, not just the key line.
    public_key_ = base64(read_file(dir_ / "key.pub"));
  }
  // base64 of the public-key file: the form the configuration holds.
  const std::string& public_key() const { return public_key_; }
  // base64 of the .minisig file for `content`: the form a manifest's "signature" holds.
  std::string sign(const std::string& content, bool legacy = false) const {
    // The counter gives each call its own file name, so repeated signing in one key pair never
    // collides; it is mutable because sign() is const.
    const auto file = dir_ / ("package-" + std::to_string(++count_));
    write_file(file, content);
    std::vector<std::string> argv{"minisign", "-S",
                                  "-s",       (dir_ / "key.sec").string(),
                                  "-m",       file.string(),
                                  "-x",       file.string() + ".minisig",
                                  "-t",       "velmora test package"};
    // -l asks minisign for a legacy-format signature instead of the prehashed default.
    if (legacy) argv.push_back("-l");
    run_tool(argv);
    std::string signature = base64(read_file(file.string() + ".minisig"));
    // Only the message file is removed; the .minisig file stays in the temporary directory until
    // it goes.
    std::filesystem::remove(file);
    return signature;
  }

 private:
  TempDir dir_{"velmora-updater-test"};
  std::string public_key_;
  mutable int count_ = 0;
};

// A local HTTP or HTTPS server on 127.0.0.1 and a free port, answering on the test's main context.
class TestServer {
 public:
  enum class Mode {
    normal,    // the status and body as given
    broken,    // announces the whole body, sends half of it, then closes the connection
    held,      // waits until release() before answering
    redirect,  // a 302 to `location`
    trickle,   // announces the whole body, then sends one byte of it every 100 ms
  };
  struct Route {
    // Only status and body are required; the remaining fields default to a plain octet-stream
    // answer.
    Route(unsigned status, std::string body, std::string type = "application/octet-stream", Mode mode = Mode::normal,
          std::string location = {})
        : status(status), body(std::move(body)), type(std::move(type)), mode(mode), location(std::move(location)) {}
    unsigned status;
    std::string body;
    std::string type;
    Mode mode;
    std::string location;
  };

  // With a certificate and key (PEM files) the server speaks HTTPS.
  explicit TestServer(const std::string& certificate = {}, const std::string& key = {}) {
    if (!certificate.empty()) {
      support::GErrorOut error;
      // The PEM certificate and key are loaded together; a missing or mismatched file leaves `tls`
      // empty and `error` set.
      auto tls = support::adopt(g_tls_certificate_new_from_files(certificate.c_str(), key.c_str(), error.out()));
      if (!tls) throw std::runtime_error("certificate: " + error.message());
      server_ = support::adopt(soup_server_new("tls-certificate", tls.get(), nullptr));
    } else {
      server_ = support::adopt(soup_server_new(nullptr, nullptr));
    }
    // A null path registers the handler for every path, and `this` is its user data, so the server
    // object must not move or be copied while listening.
    soup_server_add_handler(server_.get(), nullptr, &TestServer::handle, this, nullptr);
    support::GErrorOut error;
    const auto options = static_cast<SoupServerListenOptions>(SOUP_SERVER_LISTEN_IPV4_ONLY |
                                                              (certificate.empty() ? 0 : SOUP_SERVER_LISTEN_HTTPS));
    // Port 0 lets the system pick a free port; the actual one is read back from the URI list
    // below.
    if (!soup_server_listen_local(server_.get(), 0, options, error.out())) throw std::runtime_error(error.message());
    GSList* uris = soup_server_get_uris(server_.get());
    // The first listening URI becomes the base.
    base_ = support::GCharPtr(g_uri_to_string(static_cast<GUri*>(uris->data))).get();
    if (!base_.empty() && base_.back() == '/') base_.pop_back();
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }
  ~TestServer() {
    // Held requests are answered before shutdown so no paused message is left waiting.
    release();
    for (auto& trickle : trickles_) {
      // Each timeout is removed before its Trickle is destroyed, since the source holds a raw
      // pointer to it.
      g_source_remove(trickle->source);
      g_io_stream_close(trickle->connection.get(), nullptr, nullptr);
    }
    soup_server_disconnect(server_.get());
  }
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // "http://127.0.0.1:PORT" (or https).
  const std::string& base() const { return base_; }
  std::string url(const std::string& path) const { return base_ + path; }

  // A later serve() for the same path replaces the earlier route.
  void serve(const std::string& path, Route route) { routes_.insert_or_assign(path, std::move(route)); }
  void serve(const std::string& path, unsigned status, std::string body, std::string type = "application/json") {
    serve(path, Route{status, std::move(body), std::move(type)});
  }
  // Paths never requested report 0.
  int hits(const std::string& path) const {
    auto found = hits_.find(path);
    return found == hits_.end() ? 0 : found->second;
  }
  // When each request for `path` came in, in order.
  std::vector<std::chrono::steady_clock::time_point> hit_times(const std::string& path) const {
    auto found = hit_times_.find(path);
    return found == hit_times_.end() ? std::vector<std::chrono::steady_clock::time_point>{} : found->second;
  }
  // Number of requests currently paused by Mode::held routes.
  std::size_t waiting() const { return held_.size(); }
  // Answers every held request with its route.
  void release() {
    // The list is moved out and then cleared so held_ is empty while answering and any request
    // held later starts a fresh list.
    auto held = std::move(held_);
    held_.clear();
    for (auto& [message, route] : held) {
      answer(message.get(), route);
      // Unpausing lets libsoup send the response just set on the message.
      soup_server_message_unpause(message.get());
    }
  }

 private:
  static void answer(SoupServerMessage* message, const Route& route) {
    // A null reason phrase lets libsoup use the standard one for the status.
    soup_server_message_set_status(message, route.status, nullptr);
    // SOUP_MEMORY_COPY copies the body, so the route may change or go away afterwards.
    soup_server_message_set_response(message, route.type.c_str(), SOUP_MEMORY_COPY, route.body.data(),
                                     route.body.size());
  }

  static void handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
    auto* self = static_cast<TestServer*>(data);
    // Every request is counted and timed, including those answered 404 for unknown paths.
    ++self->hits_[path];
    self->hit_times_[path].push_back(std::chrono::steady_clock::now());
    auto found = self->routes_.find(path);
    if (found == self->routes_.end()) {
      self->answer(message, Route{404, "not found", "text/plain"});
      return;
    }
    const Route& route = found->second;
    switch (route.mode) {
      case Mode::normal:
        answer(message, route);
        break;
      case Mode::redirect:
        soup_server_message_set_redirect(message, 302, route.location.c_str());
        break;
      case Mode::held:
        soup_server_message_pause(message);
        // The message is retained so it stays alive while paused, together with a copy of its
        // route.
        self->held_.emplace_back(support::retain(message), route);
        break;
      case Mode::broken: {
        // Stealing the connection takes it from libsoup, so the raw HTTP written below is all the
        // client sees.
        GIOStream* connection = soup_server_message_steal_connection(message);
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: " + route.type +
                                 "\r\nContent-Length: " + std::to_string(route.body.size()) +
                                 "\r\nConnection: close\r\n\r\n";
        // Integer halving: a 10-byte body sends 5 bytes after a header announcing 10; a 1-byte
        // body sends none.
        const std::string sent = head + route.body.substr(0, route.body.size() / 2);
        GOutputStream* out = g_io_stream_get_output_stream(connection);
        g_output_stream_write_all(out, sent.data(), sent.size(), nullptr, nullptr, nullptr);
        g_io_stream_close(connection, nullptr, nullptr);
        // The stolen connection belongs to this handler, so it is released here after closing.
        g_object_unref(connection);
        break;
      }
      case Mode::trickle: {
        auto trickle = std::make_unique<Trickle>();
        trickle->connection = support::adopt(soup_server_message_steal_connection(message));
        trickle->rest = route.body;
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: " + route.type +
                                 "\r\nContent-Length: " + std::to_string(route.body.size()) + "\r\n\r\n";
        g_output_stream_write_all(g_io_stream_get_output_stream(trickle->connection.get()), head.data(), head.size(),
                                  nullptr, nullptr, nullptr);
        // One byte per 100 ms means a 20-byte body takes about two seconds to arrive completely.
        trickle->source = g_timeout_add(100, &Trickle::next, trickle.get());
        // The vector owns the Trickle, keeping the pointer given to the timeout valid until the
        // destructor.
        self->trickles_.push_back(std::move(trickle));
        break;
      }
    }
  }

  // State of one slow response: its connection, the bytes still to send, and the timeout source
  // that sends them.
  struct Trickle {
    support::GObjectPtr<GIOStream> connection;
    std::string rest;
    guint source = 0;
    static gboolean next(gpointer data) {
      auto* self = static_cast<Trickle*>(data);
      if (self->rest.empty()) return G_SOURCE_CONTINUE;  // all sent: the source goes with the server
      g_output_stream_write_all(g_io_stream_get_output_stream(self->connection.get()), self->rest.data(), 1, nullptr,
                                nullptr, nullptr);
      // Drops the byte just written, so `rest` always holds exactly what is still unsent.
      self->rest.erase(0, 1);
      return G_SOURCE_CONTINUE;
    }
  };
  std::vector<std::unique_ptr<Trickle>> trickles_;

  support::GObjectPtr<SoupServer> server_;
  std::string base_;
  std::map<std::string, Route> routes_;
  std::map<std::string, int> hits_;
  std::map<std::string, std::vector<std::chrono::steady_clock::time_point>> hit_times_;
  // Paused messages in arrival order, each with the route that answers it on release().
  std::vector<std::pair<support::GObjectPtr<SoupServerMessage>, Route>> held_;
};

// A self-signed certificate for 127.0.0.1, made with openssl at test time.
struct Certificate {
  TempDir dir;
  // `dir` is declared first, so it is constructed before these paths are derived from it.
  std::string certificate = (dir / "cert.pem").string();
  std::string key = (dir / "key.pem").string();
  Certificate() {
    run_tool({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
              "-keyout", key, "-out", certificate, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
              "subjectAltName=IP:127.0.0.1"});
  }
};

}  // namespace updater::testing
