// The GTK application: one instance per user on the session bus, argv handed over untouched,
// and the run loop.
#pragma once

#include "support/glib_owners.h"

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

namespace platform {

struct Launch {
  std::vector<std::string> arguments;  // argv as given, the program path first
  std::string working_directory;
  std::string startup_id;  // activation token or desktop startup id of the launch, when there is one
};

class Application {
 public:
  struct Callbacks {
    // Runs once in the primary instance, when it has the display and the single-instance name; a second
    // launch never builds anything. An error text aborts the process.
    std::function<std::string()> build;
    // Runs once, on the main thread, for the first launch, before the loop dispatches anything else.
    // An error text aborts the process.
    std::function<std::string(const Launch&)> setup;
    // Runs in the primary instance for each later launch of the program.
    std::function<void(const Launch&)> second_instance;
  };

  Application(const std::string& identifier, Callbacks callbacks);
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Runs until quit; returns the exit status. A second launch hands its arguments over and returns.
  int run(int argc, char** argv);
  void quit();

  GtkApplication* gtk() const { return application_.get(); }
  // Gives up the single-instance name on the bus (before the process replaces itself).
  void release_name();

 private:
  static void on_startup(GApplication* app, gpointer self);
  static int on_command_line(GApplication* app, GApplicationCommandLine* command_line, gpointer self);

  support::GObjectPtr<GtkApplication> application_;
  Callbacks callbacks_;
  bool set_up_ = false;
};

}  // namespace platform
