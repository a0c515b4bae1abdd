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
  thread_ = std::thread([this] { run(); });
}

Worker::~Worker() {
  assert(std::this_thread::get_id() != thread_.get_id() && "the worker cannot stop itself");
  stop_.store(true, std::memory_order_release);
  wake_.fetch_add(1, std::memory_order_release);
  wake_.notify_all();
  thread_.join();
}

std::shared_ptr<Worker> Worker::shared() {
  static std::mutex lock;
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
  if (!queue_.try_push(task)) return false;
  wake_.fetch_add(1, std::memory_order_release);
  // Only a sleeping worker costs a system call here.
  wake_.notify_one();
  return true;
}

void Worker::run() noexcept {
  pthread_setname_np(pthread_self(), "zel-worker");
  for (;;) {
    // The wake count is read before the stop flag and the queue are looked
    // at: a stop or a task that comes after this read moves the count, so the
    // wait below cannot sleep through it.
    const std::uint32_t seen = wake_.load(std::memory_order_acquire);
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
    wake_.wait(seen, std::memory_order_acquire);
  }
}

}  // namespace framework
