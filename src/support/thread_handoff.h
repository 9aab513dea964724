#pragma once
// Marks the places where an object passes to another thread through GLib: a GTask's data going to a pool
// thread and its answer coming back, a source queued on another thread's main context. GLib orders these
// hand-offs with futex-based locks that ThreadSanitizer cannot see, so without the marks it takes every access
// the receiving thread makes for a race. The sender marks the object just before handing it over, the receiver
// just after picking it up; both name the same object. Outside a ThreadSanitizer build the marks are empty.

#if defined(__SANITIZE_THREAD__)
#define VELMORA_THREAD_SANITIZER_BUILD 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VELMORA_THREAD_SANITIZER_BUILD 1
#endif
#endif

#ifdef VELMORA_THREAD_SANITIZER_BUILD
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace support {

// Everything this thread wrote so far is visible to the thread that later calls `taken_over(object)`.
inline void handing_over([[maybe_unused]] const void* object) {
#ifdef VELMORA_THREAD_SANITIZER_BUILD
  __tsan_release(const_cast<void*>(object));
#endif
}

// Sees what the sender wrote before its `handing_over(object)`.
inline void taken_over([[maybe_unused]] const void* object) {
#ifdef VELMORA_THREAD_SANITIZER_BUILD
  __tsan_acquire(const_cast<void*>(object));
#endif
}

}  // namespace support

namespace support {

// A GDestroyNotify for task data handed between threads: the last reference to a task may go on either side.
template <typename T>
void delete_handed_over(void* object) {
  taken_over(object);
  delete static_cast<T*>(object);
}

}  // namespace support
