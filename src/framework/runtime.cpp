/*
 * Runs queued tasks on threads created on demand and passes closures to the GTK main loop. One
 * mutex guards the queue and the counters; a worker leaves after ten idle seconds, or at shutdown
 * once the queue is empty.
 */
#include "framework/runtime.h"

#include <glib.h>
#include <pthread.h>

#include <atomic>
#include <chrono>

namespace fw {

namespace {
// The default id matches no running thread, so on_ui_thread() is false until set_ui_thread() is
// called.
std::atomic<std::thread::id> g_ui_thread{};
}

ThreadPool::ThreadPool(std::string name, unsigned max_threads) : name_(std::move(name)), max_(max_threads) {}

// Waits until the workers have run what is queued and left, as the detached threads use this
// object.
ThreadPool::~ThreadPool() {
  std::unique_lock lk(m_);
  stopping_ = true;
  cv_.notify_all();
  done_cv_.wait(lk, [this] { return threads_ == 0; });
}

void ThreadPool::post(std::function<void()> task) {
  std::lock_guard lk(m_);
  queue_.push_back(std::move(task));
  // idle_ still counts workers that were notified but have not woken: with one idle, a second
  // quick post sees 1 < 2 and starts a thread.
  if (idle_ < queue_.size() && threads_ < max_) {
    ++threads_;
    std::thread([this] { worker(); }).detach();
  } else {
    cv_.notify_one();
  }
}

void ThreadPool::worker() {
  name_this_thread(name_);
  std::unique_lock lk(m_);
  for (;;) {
    ++idle_;
    bool woke = cv_.wait_for(lk, std::chrono::seconds(10), [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (!woke || (stopping_ && queue_.empty())) break;
    auto task = std::move(queue_.front());
    queue_.pop_front();
    lk.unlock();
    task();
    // Frees the task's captures while unlocked, since their destructors may call post().
    task = nullptr;
    lk.lock();
  }
  if (--threads_ == 0) done_cv_.notify_all();
}

ThreadPool& blocking_pool() {
  // Never destroyed: tasks may still run while the process exits.
  static ThreadPool* pool = new ThreadPool("blocking", 64);
  return *pool;
}

void set_ui_thread() { g_ui_thread = std::this_thread::get_id(); }
bool on_ui_thread() { return g_ui_thread.load() == std::this_thread::get_id(); }

void run_on_ui(std::function<void()> fn) {
  auto* heap = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

void name_this_thread(const std::string& name) { pthread_setname_np(pthread_self(), name.substr(0, 15).c_str()); }

}  // namespace fw
