// A status-notifier watcher for tests: records the items that register, and says whether a
// host that shows them is present.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/bus_service.h"

namespace testing_support {

class SniWatcher {
 public:
  // On the session bus, or on the bus at `address` when one is given.
  explicit SniWatcher(bool host_present = true, const std::string& address = {});
  // The service names the items registered with, in order.
  std::vector<std::string> items() const;

 private:
  bool host_;
  mutable std::mutex m_;
  std::vector<std::string> items_;
  std::unique_ptr<BusService> service_;
};

}  // namespace testing_support
