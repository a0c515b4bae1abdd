#pragma once
// The background worker shared by every plug-in instance of the process: one
// thread running tasks one at a time, in order, from a bounded queue. The
// audio thread schedules without waiting, without allocating and without a
// system call (no wake-up: an idle worker looks at the queue every
// kIdlePoll); a task that does not fit is dropped, destroyed by the thread
// that scheduled it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "framework/bounded_queue.hpp"
#include "framework/inline_task.hpp"

namespace framework {

// Runs one plug-in's tasks on the worker thread.
template <class T>
class TaskExecutor {
 public:
  virtual ~TaskExecutor() = default;
  virtual void run_task(T task) = 0;
};

class Worker {
 public:
  static constexpr std::size_t kQueueCapacity = 4096;
  static constexpr std::chrono::milliseconds kIdlePoll{2};

  explicit Worker(std::size_t capacity = kQueueCapacity);
  // Stops the thread after the task it runs; queued tasks are destroyed unrun.
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // The worker of the process, started by the first caller and stopped when
  // the last reference goes. Task executors must not hold one (the worker
  // would have to join itself).
  static std::shared_ptr<Worker> shared();

  // Any thread, never waits. False: the queue was full and the task has been
  // destroyed here.
  template <class T>
  bool schedule(const std::shared_ptr<TaskExecutor<T>>& executor, T task) noexcept {
    return schedule(InlineTask([executor, t = std::move(task)]() mutable { executor->run_task(std::move(t)); }));
  }
  bool schedule(InlineTask task) noexcept;

  std::size_t capacity() const noexcept { return queue_.capacity(); }

 private:
  void run() noexcept;

  BoundedQueue<InlineTask> queue_;
  std::atomic<bool> stop_{false};
  // Only the worker thread and the destructor use these: the stop wakes an
  // idle worker at once.
  std::mutex idle_lock_;
  std::condition_variable idle_wake_;
  std::thread thread_;
};

}  // namespace framework
