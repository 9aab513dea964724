// The shared-state registry: each subsystem's record, registered once and handed out by type.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <typeindex>

namespace platform {

class StateRegistry {
 public:
  // Registers a record; a second registration of the same type keeps the first (records are registered once).
  template <typename T>
  bool manage(std::shared_ptr<T> record) {
    std::lock_guard lock(mutex_);
    return records_.emplace(std::type_index(typeid(T)), std::move(record)).second;
  }

  // The record of type T, or nullptr when none is registered.
  template <typename T>
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mutex_);
    auto found = records_.find(std::type_index(typeid(T)));
    if (found == records_.end()) return nullptr;
    return std::static_pointer_cast<T>(found->second);
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::type_index, std::shared_ptr<void>> records_;
};

}  // namespace platform
