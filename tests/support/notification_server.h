// A notification server for tests: records what is shown and raises actions on request.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/bus_service.h"

namespace testing_support {

class NotificationServer {
 public:
  struct Shown {
    std::uint32_t id = 0;
    std::string app, summary, body;
    std::vector<std::string> actions;  // key, label, key, label, ...
  };

  NotificationServer();
  std::vector<Shown> shown() const;
  // The user took an action ("default" is a click on the notification itself).
  void invoke(std::uint32_t id, const std::string& action_key);
  void close(std::uint32_t id);

 private:
  mutable std::mutex m_;
  std::vector<Shown> shown_;
  std::uint32_t next_id_ = 1;
  std::unique_ptr<BusService> service_;
};

}  // namespace testing_support
