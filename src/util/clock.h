// The clock every timed behaviour reads (back-off, poll ticks, time limits, time stamps), so
// tests can drive time instead of waiting for it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace quarn::util {

class Clock {
 public:
  using Steady = std::chrono::steady_clock;
  using System = std::chrono::system_clock;
  virtual ~Clock() = default;
  // Monotonic time, for delays and limits.
  virtual Steady::time_point now() const = 0;
  // Calendar time, for time stamps.
  virtual System::time_point wall_now() const = 0;
  // Waits for d of this clock's time.
  virtual void sleep_for(Steady::duration d) = 0;
  void sleep_until(Steady::time_point t) {
    auto n = now();
    if (t > n) sleep_for(t - n);
  }
};

// The real clocks of the system.
class SystemClock final : public Clock {
 public:
  Steady::time_point now() const override { return Steady::now(); }
  System::time_point wall_now() const override { return System::now(); }
  void sleep_for(Steady::duration d) override;
};

// The process-wide real clock.
Clock& system_clock();

// A clock for tests: time moves only when advanced. sleep_for either moves time itself
// (auto_advance, the default: a sleeping thread returns at once, seeing its full delay
// passed) or blocks until other threads have advanced the clock far enough.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(bool auto_advance = true,
                       System::time_point wall = System::time_point(std::chrono::seconds(1'700'000'000)));
  Steady::time_point now() const override;
  System::time_point wall_now() const override;
  void sleep_for(Steady::duration d) override;

  void advance(Steady::duration d);
  void set_wall(System::time_point t);
  void set_auto_advance(bool on);
  // Total time slept through sleep_for, for tests that check the delays asked for.
  Steady::duration slept() const;
  // Threads now blocked in sleep_for (manual mode), so a test can advance once they wait.
  int sleepers() const;

 private:
  mutable std::mutex m_;
  std::condition_variable cv_;
  Steady::time_point steady_;
  System::time_point wall_;
  Steady::duration slept_{};
  bool auto_advance_;
  int sleepers_ = 0;
};

}  // namespace quarn::util
