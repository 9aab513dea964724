/*
 * Builds the ordered JSON form of an update state, writing null for an absent version or notes and
 * "idle" for an empty status.
 */
#include "updater/update_state.h"

namespace updater {

nlohmann::ordered_json to_json(const UpdateState& state) {
  nlohmann::ordered_json json;
  json["status"] = state.status.empty() ? "idle" : state.status;
  json["version"] = state.version ? nlohmann::ordered_json(*state.version) : nlohmann::ordered_json(nullptr);
  json["notes"] = state.notes ? nlohmann::ordered_json(*state.notes) : nlohmann::ordered_json(nullptr);
  json["required"] = state.required;
  return json;
}

}  // namespace updater
