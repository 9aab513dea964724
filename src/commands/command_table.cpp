/*
 * Keeps every bridge command together with its handler and its granting capabilities, and checks
 * each addition once at start-up. The same entries then drive both dispatch and the permission
 * table. Features call add first; the bridge then asks permissions for its checks and calls
 * dispatch for each call.
 */
#include "commands/command_table.h"

#include "commands/arguments.h"
#include "platform/bridge_request.h"

#include <algorithm>
#include <stdexcept>

namespace commands {
namespace {

constexpr std::string_view kCapabilities[] = {kStartPageCapability, kDashboardCapability, kSoundCapability};

// Builds the fixed part of a capability: start-page has no remote origin, dashboard also grants
// the listen and unlisten event commands, and any other name is treated as the sound window's
// capability.
platform::Capability capability(std::string_view name, const std::string& dashboard_origin) {
  if (name == kStartPageCapability) return {std::string(name), {kMainLabel}, true, {}, {}};
  if (name == kDashboardCapability) {
    return {
        std::string(name),
        {kMainLabel},
        true,
        {dashboard_origin},
        {platform::allow_permission(platform::kListenCommand), platform::allow_permission(platform::kUnlistenCommand)}};
  }
  return {std::string(name), {kSoundLabel}, true, {dashboard_origin}, {}};
}

}  // namespace

void CommandTable::add(std::string name, CommandHandler handler, std::vector<std::string_view> granted_by) {
  if (!platform::is_command_name(name)) throw std::logic_error("not a command name: " + name);
  // The event commands are refused here because permissions adds them to the known names itself.
  if (name == platform::kListenCommand || name == platform::kUnlistenCommand || commands_.contains(name)) {
    throw std::logic_error("command added twice: " + name);
  }
  if (!handler) throw std::logic_error("command without a handler: " + name);
  // Capabilities are compared by value against the three known names, so a command can only be
  // granted through a capability that permissions will actually emit.
  for (auto granting : granted_by) {
    if (std::find(std::begin(kCapabilities), std::end(kCapabilities), granting) == std::end(kCapabilities)) {
      throw std::logic_error("command " + name + " granted by an unknown capability");
    }
  }
  commands_.emplace(std::move(name), Command{std::move(handler), std::move(granted_by)});
}

const CommandTable::Command* CommandTable::find(std::string_view name) const {
  auto found = commands_.find(name);
  return found == commands_.end() ? nullptr : &found->second;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> names;
  for (const auto& [name, command] : commands_) names.push_back(name);
  return names;
}

bool CommandTable::dispatch(platform::Invocation&& call, platform::Responder& responder) const {
  const Command* command = find(call.command);
  if (!command) return false;
  try {
    // Only ArgumentError becomes an answer; any other exception leaves dispatch without one.
    command->handler(call, responder);
  } catch (const ArgumentError& error) {
    responder.reject(error.text);
  }
  return true;
}

platform::PermissionTable CommandTable::permissions(const std::string& local_origin,
                                                    const std::string& dashboard_origin) const {
  std::vector<platform::Capability> capabilities;
  // Each capability gathers one allow entry for every command that names it: with get_autostart
  // and set_autostart granted by dashboard, that capability holds listen, unlisten and those two.
  for (auto name : kCapabilities) {
    platform::Capability granting = capability(name, dashboard_origin);
    for (const auto& [command_name, command] : commands_) {
      if (std::find(command.granted_by.begin(), command.granted_by.end(), name) != command.granted_by.end()) {
        granting.permissions.push_back(platform::allow_permission(command_name));
      }
    }
    capabilities.push_back(std::move(granting));
  }
  std::vector<std::string> known = names();
  known.emplace_back(platform::kListenCommand);
  known.emplace_back(platform::kUnlistenCommand);
  return platform::PermissionTable(local_origin, std::move(known), std::move(capabilities));
}

}  // namespace commands
