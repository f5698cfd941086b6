// A started helper program: its command line, and the child wrapper that never outlives the
// application.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

// How the helper is started: the program, its arguments and what is added to the inherited
// environment. Callers append the subcommand ("run", "login" …) to args.
struct HelperCommand {
  std::filesystem::path program;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
};

// The program with "-I -m ambrel_node" first when its stem is python or pythonw (any case),
// then "--home <home>"; PYTHONUNBUFFERED=1, PYTHONUTF8=1 and QUARN_APP_VERSION added.
HelperCommand node_command(const std::filesystem::path& program, const std::filesystem::path& home);
// The application's version text handed to the helper as QUARN_APP_VERSION; set at start-up.
void set_helper_app_version(std::string version);

// A started helper child. It and everything it starts form one process group, watched by a
// small guard process that kills the whole group once the guard pipe's writing end (held only
// by this application) closes: when this object goes, and also when the application dies by
// any means, SIGKILL included. So a helper never outlives the application.
class HelperProcess {
 public:
  // Starts cmd with standard input on the null device and standard output and error on the
  // given descriptors (-1: the null device). The error text when it cannot be started.
  static std::expected<HelperProcess, std::string> start(const HelperCommand& cmd, int out_fd, int err_fd);
  // The same, with the errno of the failure beside its text for callers that name its kind.
  struct StartError {
    int code = 0;
    std::string text;
  };
  static std::expected<HelperProcess, StartError> launch(const HelperCommand& cmd, int out_fd, int err_fd);

  HelperProcess(HelperProcess&& o) noexcept;
  HelperProcess& operator=(HelperProcess&& o) noexcept;
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;
  // Kills what is left of the group and reaps the child and the guard.
  ~HelperProcess();

  pid_t pid() const { return pid_; }
  pid_t group() const { return guard_pid_; }
  // Kills the whole group, then the child itself; failures ignored.
  void kill();
  // The wait status once the child has exited, none while it runs, the error text when asking
  // fails. Does not block.
  std::expected<std::optional<int>, std::string> try_wait();
  // Waits for the child to end; a failure to wait is ignored.
  void wait();
  // Waits for the child to end; its wait status, none when it cannot be waited for.
  std::optional<int> wait_status();

 private:
  HelperProcess() = default;
  void release();
  pid_t pid_ = -1;
  bool reaped_ = true;
  pid_t guard_pid_ = -1;
  int guard_fd_ = -1;
};

}  // namespace quarn
