// The update state and its JSON form, as `update_state` answers and "update-state" carries it.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace updater {

inline constexpr const char* kStateEvent = "update-state";

struct UpdateState {
  std::string status;                  // "" (reported as "idle"), "idle", "downloading", "ready" or "error"
  std::optional<std::string> version;  // the offered release's version, not the running one
  std::optional<std::string> notes;
  bool required = false;

  friend bool operator==(const UpdateState&, const UpdateState&) = default;
};

// {"status", "version", "notes", "required"} in this order; an empty status reads "idle", absent texts null.
nlohmann::ordered_json to_json(const UpdateState& state);

}  // namespace updater
