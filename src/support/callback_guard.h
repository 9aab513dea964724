// The one boundary every outside-driven callback runs its body through: GLib, GIO, libsoup, WebKit and D-Bus
// call us from C, where an escaping C++ exception would end the whole program. The guard stops it there,
// notes it on the debug log, and hands back the caller's fallback, so the program keeps running.
#pragma once

#include <exception>
#include <string_view>
#include <type_traits>
#include <utility>

namespace support {

// Notes an exception that reached a callback boundary: a debug message of the "velmora" log domain
// (shown with G_MESSAGES_DEBUG=velmora), never a warning, which G_DEBUG=fatal-warnings would turn into an abort.
// `where` names the boundary. Never throws.
void note_escaped(const char* where, std::exception_ptr error) noexcept;

// How many exceptions the guards have stopped since the program started (for tests and diagnostics).
unsigned long escaped_count() noexcept;

// Runs `body`; when it throws, notes the exception and runs `on_failure` (itself guarded), then returns
// `fallback`. For bodies that return a value the C caller needs (a gboolean, a GVariant*, a widget).
template <typename Body, typename Result, typename OnFailure>
Result guard(const char* where, Body&& body, Result fallback, OnFailure&& on_failure) noexcept {
  try {
    if constexpr (std::is_void_v<std::invoke_result_t<Body&>>) {
      std::forward<Body>(body)();
      return fallback;
    } else {
      return std::forward<Body>(body)();
    }
  } catch (...) {
    note_escaped(where, std::current_exception());
  }
  try {
    std::forward<OnFailure>(on_failure)();
  } catch (...) {
    note_escaped(where, std::current_exception());
  }
  return fallback;
}

template <typename Body, typename Result>
Result guard(const char* where, Body&& body, Result fallback) noexcept {
  return guard(where, std::forward<Body>(body), std::move(fallback), [] {});
}

// For bodies with nothing to return: runs `body`, and `on_failure` when it threw.
template <typename Body, typename OnFailure>
void guard_void(const char* where, Body&& body, OnFailure&& on_failure) noexcept {
  guard(
      where,
      [&] {
        std::forward<Body>(body)();
        return true;
      },
      false, std::forward<OnFailure>(on_failure));
}

template <typename Body>
void guard_void(const char* where, Body&& body) noexcept {
  guard_void(where, std::forward<Body>(body), [] {});
}

// A C callback that runs `F` under the guard, for handing to g_signal_connect and friends in place of `F`:
// G_CALLBACK(support::guarded<&on_event>). Its result on failure is the value-initialised result type
// (FALSE, NULL, 0), which to GLib and GTK means "not handled": their default goes on.
template <auto F>
struct Guarded;

template <typename R, typename... Args, R (*F)(Args...)>
struct Guarded<F> {
  static R call(Args... args) noexcept {
    if constexpr (std::is_void_v<R>) {
      guard_void("a GLib callback", [&] { F(args...); });
    } else {
      return guard(
          "a GLib callback", [&] { return F(args...); }, R{});
    }
  }
};

template <auto F>
inline constexpr auto guarded = &Guarded<F>::call;

}  // namespace support
