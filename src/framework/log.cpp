#include "framework/log.h"

#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <expected>
#include <mutex>
#include <optional>

namespace fw::log {

namespace {

std::atomic<spdlog::level::level_enum> g_level{spdlog::level::info};

std::shared_ptr<spdlog::sinks::stdout_sink_mt> stdout_sink() {
  static auto s = std::make_shared<spdlog::sinks::stdout_sink_mt>();
  return s;
}

// Every target writes through this one sink, so changing the outputs changes them for all.
std::shared_ptr<spdlog::sinks::dist_sink_mt> sinks() {
  static auto dist = [] {
    auto d = std::make_shared<spdlog::sinks::dist_sink_mt>();
    d->add_sink(stdout_sink());
    d->set_pattern(kPattern);
    return d;
  }();
  return dist;
}

// Checks the log file before the sink opens it with a call that would block on a FIFO and
// follow a link: usable when it is a regular file or does not exist yet, else the reason.
std::expected<void, std::string> usable_log_file(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0644);
  if (fd < 0) return std::unexpected(std::strerror(errno));
  struct stat st {};
  bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  if (!regular) return std::unexpected("not a regular file");
  return {};
}

std::mutex& registry_mutex() {
  static std::mutex m;
  return m;
}

}  // namespace

std::shared_ptr<spdlog::logger> target(const std::string& name) {
  std::lock_guard lk(registry_mutex());
  if (auto l = spdlog::get(name)) return l;
  auto l = std::make_shared<spdlog::logger>(name, sinks());
  l->set_level(g_level.load());
  l->flush_on(spdlog::level::info);
  spdlog::register_logger(l);
  return l;
}

void configure(const Settings& settings) {
  std::vector<spdlog::sink_ptr> outputs;
  if (settings.to_stdout) outputs.push_back(stdout_sink());
  std::string file_error;
  if (settings.dir) {
    std::error_code ec;
    std::filesystem::create_directories(*settings.dir, ec);
    auto file = *settings.dir / (settings.base + ".log");
    if (auto usable = usable_log_file(file); !usable) {
      file_error = file.string() + ": " + usable.error();
    } else {
      try {
        outputs.push_back(std::make_shared<spdlog::sinks::rotating_file_sink_mt>(file.string(), settings.max_bytes,
                                                                                  settings.keep));
      } catch (const spdlog::spdlog_ex& e) {
        file_error = e.what();
      }
    }
  }
  auto dist = sinks();
  dist->set_sinks(outputs);
  dist->set_pattern(kPattern);
  {
    std::lock_guard lk(registry_mutex());
    g_level = settings.level;
    spdlog::apply_all([&](const std::shared_ptr<spdlog::logger>& l) { l->set_level(settings.level); });
  }
  if (!file_error.empty()) {
    if (!settings.to_stdout) dist->add_sink(stdout_sink());  // the failure must be seen somewhere
    target("quarn_desktop_lib")->warn("log file unavailable: {}", file_error);
  }
}

}  // namespace fw::log
