// Threads: the UI thread (GTK main loop) and a pool for work that may block.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace fw {

// A pool that grows while every thread is busy (up to a cap) and lets idle threads go,
// so a task that blocks on a dialog, the network or a helper never starves the others.
class ThreadPool {
 public:
  ThreadPool(std::string name, unsigned max_threads);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void post(std::function<void()> task);

 private:
  void worker();
  std::string name_;
  unsigned max_;
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  unsigned threads_ = 0, idle_ = 0;
  bool stopping_ = false;
  std::condition_variable done_cv_;
};

// The process-wide pool on which asynchronous commands and their blocking parts run.
ThreadPool& blocking_pool();

// Hands fn to the UI thread (runs it later, also when called on the UI thread).
void run_on_ui(std::function<void()> fn);
bool on_ui_thread();
// Marks the calling thread as the UI thread; done once by the application.
void set_ui_thread();

// Runs fn on the UI thread and waits for its result (directly when already there).
template <class F>
auto call_on_ui(F&& fn) -> std::invoke_result_t<F> {
  using R = std::invoke_result_t<F>;
  if (on_ui_thread()) return fn();
  auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(fn));
  auto fut = task->get_future();
  run_on_ui([task] { (*task)(); });
  return fut.get();
}

// Names the calling thread (visible in ps / debuggers), at most 15 bytes.
void name_this_thread(const std::string& name);

}  // namespace fw
