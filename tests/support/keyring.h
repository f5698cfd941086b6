// A private gnome-keyring daemon for tests, on the session bus that scripts/with-session
// provides (or on another private bus given by its address). It keeps its keyrings in a
// temporary home, so the user's own keyring is never touched: starting refuses to run when a
// Secret Service already answers on the bus.
//
// A fresh daemon started with "--unlock" creates an unlocked "login" keyring and points the
// "default" alias at it; starting checks that, so stores through libsecret work at once.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

class TestKeyring {
 public:
  static constexpr const char* kLoginCollection = "/org/freedesktop/secrets/collection/login";

  // Starts the daemon and waits until it serves the bus (this process's session bus when
  // bus_address is empty); throws std::runtime_error otherwise.
  explicit TestKeyring(std::string bus_address = {});
  // Stops the daemon (also a paused one), forgets libsecret's connection to it, removes the home.
  ~TestKeyring();
  TestKeyring(const TestKeyring&) = delete;
  TestKeyring& operator=(const TestKeyring&) = delete;

  pid_t pid() const { return pid_; }
  // The daemon stops answering (SIGSTOP) until resumed: a keyring that hangs.
  void pause();
  void resume();
  // Deletes a keyring by its object path, as a user can in the keyring manager.
  void delete_collection(const std::string& path);

 private:
  void stop();
  std::string bus_address_;
  std::filesystem::path root_;
  pid_t pid_ = -1;
};

struct ToolRun {
  int exit_code = -1;
  std::string out, err;
};

// Runs secret-tool with these arguments, input on its standard input.
ToolRun secret_tool(const std::vector<std::string>& args, const std::string& input = {});

}  // namespace testing_support
