// Owning handles for GLib, GObject and GIO resources, so every reference has exactly one owner.
#pragma once

#include <gio/gio.h>
#include <glib-object.h>

#include <memory>
#include <string>
#include <utility>

namespace support {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

// A strong reference to a GObject (or subclass): releases it when the owner goes away.
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes over the one reference the caller holds: a "transfer full" return value, or the floating reference of
// a new GInitiallyUnowned (a widget, say), which is sunk on the way in. Owning a reference that is still
// floating would let the next container that sinks it take it from us, and our release would then be one too many.
template <typename T>
GObjectPtr<T> adopt(T* object) {
  if (object && g_object_is_floating(object)) g_object_ref_sink(object);
  return GObjectPtr<T>(object);
}

// Adds a reference of our own to a borrowed object.
template <typename T>
GObjectPtr<T> retain(T* object) {
  return GObjectPtr<T>(object ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

// A reference as g_object_ref_sink gives it, for a value that may be floating or borrowed ("transfer
// floating"): a floating reference becomes ours, and an object that is not floating gains one of our own.
template <typename T>
GObjectPtr<T> sink(T* object) {
  return GObjectPtr<T>(object ? static_cast<T*>(g_object_ref_sink(object)) : nullptr);
}

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

// A NULL-terminated array of strings (a GStrv), as g_strsplit, g_shell_parse_argv and key-file lists return it.
struct GStrfreev {
  void operator()(gchar** strings) const { g_strfreev(strings); }
};
using GStrvPtr = std::unique_ptr<gchar*, GStrfreev>;

struct GKeyFileFree {
  void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
using GKeyFilePtr = std::unique_ptr<GKeyFile, GKeyFileFree>;

inline GKeyFilePtr new_key_file() { return GKeyFilePtr(g_key_file_new()); }

struct GBytesUnref {
  void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

// A GVariantIter that g_variant_get made for an array ("a…" into a GVariantIter**), not one on the stack.
struct GVariantIterFree {
  void operator()(GVariantIter* iter) const { g_variant_iter_free(iter); }
};
using GVariantIterPtr = std::unique_ptr<GVariantIter, GVariantIterFree>;

struct GDateTimeUnref {
  void operator()(GDateTime* time) const { g_date_time_unref(time); }
};
using GDateTimePtr = std::unique_ptr<GDateTime, GDateTimeUnref>;

struct GUriUnref {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};
using GUriPtr = std::unique_ptr<GUri, GUriUnref>;

struct GChecksumFree {
  void operator()(GChecksum* checksum) const { g_checksum_free(checksum); }
};
using GChecksumPtr = std::unique_ptr<GChecksum, GChecksumFree>;

struct GDBusNodeInfoUnref {
  void operator()(GDBusNodeInfo* node) const { g_dbus_node_info_unref(node); }
};
using GDBusNodeInfoPtr = std::unique_ptr<GDBusNodeInfo, GDBusNodeInfoUnref>;

struct GVariantUnref {
  void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

// The same three ways of taking a GVariant as for objects. A new variant (g_variant_new…) is floating until
// someone sinks it, and functions that take one in "@" or as a parameter sink it themselves.
inline GVariantPtr adopt(GVariant* variant) {
  if (variant && g_variant_is_floating(variant)) g_variant_ref_sink(variant);
  return GVariantPtr(variant);
}
inline GVariantPtr retain(GVariant* variant) { return GVariantPtr(variant ? g_variant_ref(variant) : nullptr); }
inline GVariantPtr sink(GVariant* variant) { return GVariantPtr(variant ? g_variant_ref_sink(variant) : nullptr); }

// A source its owner attaches to a context: letting go of it also takes it off the context (one not attached yet
// is only let go), so no callback can come due after its owner is gone.
struct GSourceDetach {
  void operator()(GSource* source) const {
    g_source_destroy(source);
    g_source_unref(source);
  }
};
using AttachedSourcePtr = std::unique_ptr<GSource, GSourceDetach>;

struct GMainContextUnref {
  void operator()(GMainContext* context) const { g_main_context_unref(context); }
};
using GMainContextPtr = std::unique_ptr<GMainContext, GMainContextUnref>;

struct GMainLoopUnref {
  void operator()(GMainLoop* loop) const { g_main_loop_unref(loop); }
};
using GMainLoopPtr = std::unique_ptr<GMainLoop, GMainLoopUnref>;

// Collects a GError out-parameter: `GErrorOut error; call(..., error.out()); if (error) ...`.
class GErrorOut {
 public:
  GError** out() { return &raw_; }
  explicit operator bool() const { return raw_ != nullptr; }
  const GError* get() const { return raw_; }
  std::string message() const { return raw_ ? std::string(raw_->message) : std::string(); }
  GErrorPtr take() { return GErrorPtr(std::exchange(raw_, nullptr)); }
  ~GErrorOut() {
    if (raw_) g_error_free(raw_);
  }
  GErrorOut() = default;
  GErrorOut(const GErrorOut&) = delete;
  GErrorOut& operator=(const GErrorOut&) = delete;

 private:
  GError* raw_ = nullptr;
};

// Holds a signal connection and disconnects it when the owner goes away (if the instance still lives).
class SignalConnection {
 public:
  SignalConnection() = default;
  SignalConnection(gpointer instance, gulong id) : instance_(instance), id_(id) {
    g_object_add_weak_pointer(G_OBJECT(instance_), &instance_);
  }
  SignalConnection(SignalConnection&& other) noexcept { *this = std::move(other); }
  SignalConnection& operator=(SignalConnection&& other) noexcept {
    if (this != &other) {
      reset();
      instance_ = other.instance_;
      id_ = std::exchange(other.id_, 0);
      if (instance_) {
        g_object_remove_weak_pointer(G_OBJECT(instance_), &other.instance_);
        other.instance_ = nullptr;
        g_object_add_weak_pointer(G_OBJECT(instance_), &instance_);
      }
    }
    return *this;
  }
  ~SignalConnection() { reset(); }
  void reset() {
    if (instance_) {
      if (id_) g_signal_handler_disconnect(instance_, id_);
      g_object_remove_weak_pointer(G_OBJECT(instance_), &instance_);
    }
    instance_ = nullptr;
    id_ = 0;
  }

 private:
  gpointer instance_ = nullptr;
  gulong id_ = 0;
};

// Gives `value` to `object`, which deletes it when it is finalised (or when `key` is set again): state that lives
// exactly as long as a window or a view, for that object's own signal handlers. Returns it, still owned by `object`.
template <typename T>
T* keep_with(gpointer object, const char* key, std::unique_ptr<T> value) {
  T* kept = value.release();
  g_object_set_data_full(G_OBJECT(object), key, kept, [](gpointer data) { delete static_cast<T*>(data); });
  return kept;
}

}  // namespace support
