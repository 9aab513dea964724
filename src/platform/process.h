// The process facility: orderly exit, and restart into the installed program (after an update).
#pragma once

#include <string>
#include <vector>

namespace platform {

class Application;

class Process {
 public:
  // Call once at start, with main's arguments, before anything can replace the program's file: reads the
  // resolved path of the running executable (/proc/self/exe) and keeps the original arguments.
  Process(Application& application, int argc, char** argv);
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // The installed program: the running executable's resolved path at start ("" when it could not be read).
  const std::string& installed_binary() const { return binary_; }
  const std::vector<std::string>& arguments() const { return arguments_; }

  // Quits the application; the run loop ends with status 0.
  void exit();

  // Restarts into the installed program: from an idle callback (never inside the caller, which may be a
  // command or a D-Bus handler), gives up the single-instance name, then replaces this process with the
  // installed program and the original arguments. Should that fail, the name is taken back and the
  // program keeps running as it was.
  void restart();

 private:
  static int restart_now(void* self);

  Application& application_;
  std::string binary_;
  std::vector<std::string> arguments_;
  bool restarting_ = false;
};

}  // namespace platform
