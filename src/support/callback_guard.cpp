#include "support/callback_guard.h"

#include <glib.h>

#include <atomic>
#include <new>
#include <typeinfo>

namespace support {
namespace {

std::atomic<unsigned long> escaped{0};

}  // namespace

void note_escaped(const char* where, std::exception_ptr error) noexcept {
  escaped.fetch_add(1, std::memory_order_relaxed);
  // Only fixed texts and the exception's own what(): nothing here allocates, so nothing here can throw.
  const char* what = "an exception that is not a std::exception";
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& caught) {
    what = caught.what();
  } catch (...) {
  }
  g_log("velmora", G_LOG_LEVEL_DEBUG, "stopped an exception at %s: %s", where ? where : "a callback", what ? what : "");
}

unsigned long escaped_count() noexcept { return escaped.load(std::memory_order_relaxed); }

}  // namespace support
