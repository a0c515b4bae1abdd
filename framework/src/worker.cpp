/*
 * Tasks run one after another on a single background thread. schedule() just tries a push and
 * returns whether it worked; it wakes nobody, so run() empties the queue, sleeps for up to
 * kIdlePoll and looks again. Destruction sets the stop flag, wakes the thread and joins it.
 */
#include "framework/worker.hpp"

#include <pthread.h>

#include <cassert>
#include <exception>
#include <mutex>

#include "framework/log.hpp"

namespace framework {
namespace {
constexpr const char* kModule = "framework::worker";
}

Worker::Worker(std::size_t capacity) : queue_(capacity) {
  // Started in the body, when the members that run() uses have been built.
  thread_ = std::thread([this] { run(); });
}

Worker::~Worker() {
  assert(std::this_thread::get_id() != thread_.get_id() && "the worker cannot stop itself");
  {
    std::lock_guard guard(idle_lock_);
    stop_.store(true, std::memory_order_release);
  }
  idle_wake_.notify_all();
  thread_.join();
}

std::shared_ptr<Worker> Worker::shared() {
  static std::mutex lock;
  // A weak reference, so the thread ends with its last user and a later call starts a new one.
  static std::weak_ptr<Worker> current;
  std::lock_guard guard(lock);
  auto worker = current.lock();
  if (!worker) {
    worker = std::make_shared<Worker>();
    current = worker;
  }
  return worker;
}

bool Worker::schedule(InlineTask task) noexcept {
  return queue_.try_push(task);
}

void Worker::run() noexcept {
  pthread_setname_np(pthread_self(), "zel-worker");
  for (;;) {
    // Checked between tasks: a stop lets the current task finish, and tasks still queued are not
    // run.
    if (stop_.load(std::memory_order_acquire)) return;
    if (auto task = queue_.try_pop()) {
      try {
        task->run();
      } catch (const std::exception& e) {
        ZEL_LOG_ERROR(kModule, "a background task failed: {}", e.what());
      } catch (...) {
        ZEL_LOG_ERROR(kModule, "a background task failed");
      }
      continue;
    }
    // The stop flag is set under the lock, so this wait cannot miss it.
    std::unique_lock lock(idle_lock_);
    idle_wake_.wait_for(lock, kIdlePoll, [this] { return stop_.load(std::memory_order_acquire); });
  }
}

}  // namespace framework
