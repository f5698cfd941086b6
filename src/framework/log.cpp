#include "framework/log.h"

#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <mutex>

namespace fw::log {

namespace {

std::shared_ptr<spdlog::sinks::dist_sink_mt> sinks() {
  static auto dist = [] {
    auto d = std::make_shared<spdlog::sinks::dist_sink_mt>();
    d->add_sink(std::make_shared<spdlog::sinks::stdout_sink_mt>());
    d->set_pattern("%Y-%m-%dT%H:%M:%S.%e%z[%n][%l] %v");
    return d;
  }();
  return dist;
}

}  // namespace

std::shared_ptr<spdlog::logger> target(const std::string& name) {
  static std::mutex m;
  std::lock_guard lk(m);
  if (auto l = spdlog::get(name)) return l;
  auto l = std::make_shared<spdlog::logger>(name, sinks());
  l->set_level(spdlog::level::info);  // debug and trace are dropped
  l->flush_on(spdlog::level::info);
  spdlog::register_logger(l);
  return l;
}

void add_file(const std::filesystem::path& dir, const std::string& base, std::size_t max_bytes, std::size_t keep) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  try {
    auto file = std::make_shared<spdlog::sinks::rotating_file_sink_mt>((dir / (base + ".log")).string(), max_bytes, keep);
    file->set_pattern("%Y-%m-%dT%H:%M:%S.%e%z[%n][%l] %v");
    sinks()->add_sink(file);
  } catch (const spdlog::spdlog_ex& e) {
    target("quarn_desktop_lib")->warn("log file unavailable: {}", e.what());
  }
}

}  // namespace fw::log
