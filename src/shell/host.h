// What command handlers reach besides their arguments: the shared-state records and the desktop layer.
#pragma once

#include "platform/state_registry.h"

namespace platform {
class Application;
class Windows;
class Events;
}  // namespace platform

namespace autostart {
class Autostart;
}  // namespace autostart

namespace updater {
struct Installer;
}  // namespace updater

namespace shell {

struct AppContext;

struct Host {
  const AppContext& context;
  platform::StateRegistry& records;
  platform::Application* application = nullptr;  // absent in tests of pure handlers
  platform::Windows* windows = nullptr;
  platform::Events* events = nullptr;
  const autostart::Autostart* autostart = nullptr;
  const updater::Installer* installer = nullptr;  // the updater and process facilities, for the install routine
};

}  // namespace shell
