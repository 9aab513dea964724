// One command call from a page, as the bridge hands it to the command table, and the channel for its one reply.
#pragma once

#include "support/callback_guard.h"
#include "support/json_text.h"

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace platform {

struct Invocation {
  std::string command;
  nlohmann::ordered_json args = nlohmann::ordered_json::object();  // JSON calls: the named arguments
  bool raw = false;                                                // raw calls: body and headers instead of args
  std::string body;
  std::map<std::string, std::string> headers;  // request headers, names in lower case
  std::string window_label;                    // the calling window
  std::string origin;                          // the calling page's origin
};

// Sends the one reply of a call: a JSON value, or a plain error text.
// Replies are sent on the main thread. A responder dropped without answering rejects the call,
// so no page waits forever on a handler that forgot to answer.
class Responder {
 public:
  using Send = std::function<void(bool ok, const std::string& json)>;

  explicit Responder(Send send) : send_(std::move(send)) {}
  Responder(Responder&&) noexcept = default;
  Responder& operator=(Responder&&) noexcept = default;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder() {
    // Also runs while an exception unwinds a handler: whatever happens here must not throw.
    if (send_) support::guard_void("a dropped reply", [this] { reject("the command ended without a reply"); });
  }

  // Texts and values may hold outside bytes (paths, system messages, request data): those that are not UTF-8
  // are sent as U+FFFD rather than failing the reply.
  void resolve(const nlohmann::ordered_json& value) { finish(true, support::json_text(value)); }
  void reject(std::string_view text) { finish(false, support::json_string_text(std::string(text))); }
  // The usual end of a handler whose work answers an error text: rejects with it, or resolves `value` when it is
  // empty.
  void reject_or_resolve(std::string_view error, const nlohmann::ordered_json& value = nullptr) {
    if (error.empty()) {
      resolve(value);
    } else {
      reject(error);
    }
  }
  // For a handler that ends the process instead of answering (a restart): no reply at all.
  void abandon() { send_ = nullptr; }
  bool answered() const { return !send_; }

 private:
  void finish(bool ok, const std::string& json) {
    if (!send_) return;
    auto send = std::move(send_);
    send_ = nullptr;
    send(ok, json);
  }
  Send send_;
};

}  // namespace platform
