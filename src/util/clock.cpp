/*
 * Sleeping on the real clock goes to the standard library, while the manual clock keeps both its
 * times, the slept total and the sleeper count under one mutex. A sleeper either moves the times
 * itself or waits until another thread brings steady time to its deadline or turns automatic
 * advance on.
 */
#include "util/clock.h"

#include <thread>

namespace quarn::util {

void SystemClock::sleep_for(Steady::duration d) {
  if (d > Steady::duration::zero()) std::this_thread::sleep_for(d);
}

Clock& system_clock() {
  static SystemClock clock;
  return clock;
}

ManualClock::ManualClock(bool auto_advance, System::time_point wall)
    : steady_(Steady::time_point(std::chrono::hours(1))), wall_(wall), auto_advance_(auto_advance) {}

Clock::Steady::time_point ManualClock::now() const {
  std::lock_guard lk(m_);
  return steady_;
}

Clock::System::time_point ManualClock::wall_now() const {
  std::lock_guard lk(m_);
  return wall_;
}

void ManualClock::sleep_for(Steady::duration d) {
  if (d <= Steady::duration::zero()) return;
  std::unique_lock lk(m_);
  slept_ += d;
  if (auto_advance_) {
    steady_ += d;
    wall_ += std::chrono::duration_cast<System::duration>(d);
    cv_.notify_all();
    return;
  }
  auto until = steady_ + d;
  // The deadline is fixed before the count rises, under one lock, so a test that sees this sleeper
  // and then advances by d wakes it.
  ++sleepers_;
  cv_.wait(lk, [&] { return steady_ >= until || auto_advance_; });
  --sleepers_;
}

void ManualClock::advance(Steady::duration d) {
  std::lock_guard lk(m_);
  steady_ += d;
  wall_ += std::chrono::duration_cast<System::duration>(d);
  cv_.notify_all();
}

void ManualClock::set_wall(System::time_point t) {
  std::lock_guard lk(m_);
  // Nobody is notified, since sleepers wait on steady time alone.
  wall_ = t;
}

void ManualClock::set_auto_advance(bool on) {
  std::lock_guard lk(m_);
  auto_advance_ = on;
  cv_.notify_all();
}

int ManualClock::sleepers() const {
  std::lock_guard lk(m_);
  return sleepers_;
}

Clock::Steady::duration ManualClock::slept() const {
  std::lock_guard lk(m_);
  return slept_;
}

}  // namespace quarn::util
