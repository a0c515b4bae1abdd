#include "framework/worker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <latch>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "framework/bounded_queue.hpp"

namespace framework {
namespace {

TEST(BoundedQueue, FirstInFirstOutAndAFullPushLeavesTheValue) {
  BoundedQueue<std::unique_ptr<int>> q(3);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(q.try_push(std::make_unique<int>(i)));
  auto extra = std::make_unique<int>(99);
  EXPECT_FALSE(q.try_push(extra));
  ASSERT_NE(extra, nullptr) << "the caller keeps what did not fit";
  for (int i = 0; i < 3; ++i) EXPECT_EQ(**q.try_pop(), i);
  EXPECT_FALSE(q.try_pop());
  EXPECT_TRUE(q.try_push(std::move(extra))) << "the ring wraps around";
  EXPECT_EQ(**q.try_pop(), 99);
}

// A task payload that counts how it ends.
struct Counters {
  std::atomic<int> ran{0};
  std::atomic<int> destroyed_unrun{0};
};

struct Job {
  int producer;
  int seq;
  Counters* counters;
  bool done = false;
  Job(int p, int s, Counters* c) : producer(p), seq(s), counters(c) {}
  Job(Job&& o) noexcept : producer(o.producer), seq(o.seq), counters(o.counters), done(o.done) { o.counters = nullptr; }
  ~Job() {
    if (counters && !done) counters->destroyed_unrun.fetch_add(1);
  }
};

class RecordingExecutor final : public TaskExecutor<Job> {
 public:
  explicit RecordingExecutor(int producers) : last_(producers, -1) {}
  void run_task(Job job) override {
    // The worker runs one task at a time, so no lock is needed here.
    if (job.seq <= last_[job.producer]) out_of_order_ = true;
    last_[job.producer] = job.seq;
    job.done = true;
    job.counters->ran.fetch_add(1);
  }
  bool out_of_order() const { return out_of_order_; }

 private:
  std::vector<int> last_;
  bool out_of_order_ = false;
};

TEST(Worker, AFullQueueDropsWhatDoesNotFitUnderSeveralProducers) {
  Worker worker;
  ASSERT_EQ(worker.capacity(), 4096u);

  // Hold the worker inside a first task so the queue fills.
  std::latch started(1);
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  ASSERT_TRUE(worker.schedule(InlineTask([&started, open] {
    started.count_down();
    open.wait();
  })));
  started.wait();

  constexpr int kProducers = 8;
  constexpr int kPerProducer = 1024;  // twice what fits in all
  Counters counters;
  auto executor = std::make_shared<RecordingExecutor>(kProducers);
  std::atomic<int> accepted{0};
  std::latch go(kProducers);
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      go.arrive_and_wait();
      for (int s = 0; s < kPerProducer; ++s) {
        if (worker.schedule<Job>(executor, Job(p, s, &counters))) accepted.fetch_add(1);
      }
    });
  }
  for (auto& t : producers) t.join();

  EXPECT_EQ(accepted.load(), 4096);
  EXPECT_EQ(counters.destroyed_unrun.load(), kProducers * kPerProducer - 4096)
      << "every dropped task was destroyed by its sender, at once";
  EXPECT_EQ(counters.ran.load(), 0);

  gate.set_value();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (counters.ran.load() < accepted.load() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(counters.ran.load(), 4096) << "every accepted task ran once";
  EXPECT_FALSE(executor->out_of_order()) << "each producer's tasks ran in the order sent";
  EXPECT_EQ(counters.destroyed_unrun.load(), kProducers * kPerProducer - 4096);
}

TEST(Worker, StoppingDestroysQueuedTasksUnrun) {
  Counters counters;
  auto executor = std::make_shared<RecordingExecutor>(1);
  std::promise<void> gate;
  std::thread release;
  {
    Worker worker(8);
    std::latch started(1);
    std::shared_future<void> open = gate.get_future().share();
    ASSERT_TRUE(worker.schedule(InlineTask([&started, open] {
      started.count_down();
      open.wait();
    })));
    started.wait();
    for (int s = 0; s < 5; ++s) ASSERT_TRUE(worker.schedule<Job>(executor, Job(0, s, &counters)));
    release = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      gate.set_value();
    });
  }  // waits for the task holding the worker
  release.join();
  // The destructor may run a few tasks that the worker took before it saw the stop.
  EXPECT_EQ(counters.ran.load() + counters.destroyed_unrun.load(), 5);
}

// A stop that lands just as the worker comes back from a task must still wake
// it: the worker may not sleep on a wake count that already holds the stop.
// A race, so it is hunted for: workers are stopped right as their one task
// ends, over and over, on a few threads at once; a stop that hangs fails.
TEST(Worker, AStopRightAfterATaskNeverHangs) {
  struct EndSignal {
    std::atomic<bool>* ended;
    explicit EndSignal(std::atomic<bool>* e) : ended(e) {}
    EndSignal(EndSignal&& o) noexcept : ended(std::exchange(o.ended, nullptr)) {}
    // Runs on the worker as the task is destroyed, just before it looks for the next.
    ~EndSignal() {
      if (ended) ended->store(true, std::memory_order_release);
    }
  };
  constexpr int kThreads = 3;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000);
  std::atomic<int> threads_left{kThreads};
  std::atomic<long> stops{0};
  for (int t = 0; t < kThreads; ++t) {
    // Detached: a hung stop cannot be joined; the watchdog below ends the test.
    std::thread([&] {
      while (std::chrono::steady_clock::now() < until) {
        auto worker = std::make_unique<Worker>(4);
        std::atomic<bool> ended{false};
        if (!worker->schedule(InlineTask([signal = EndSignal(&ended)] {}))) {
          ADD_FAILURE() << "an empty queue refused a task";
          break;
        }
        while (!ended.load(std::memory_order_acquire)) {
        }
        worker.reset();
        stops.fetch_add(1);
      }
      threads_left.fetch_sub(1);
    }).detach();
  }
  long seen = -1;
  while (threads_left.load() > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long now = stops.load();
    if (now == seen && threads_left.load() > 0) {
      std::fprintf(stderr, "a worker's stop hung after %ld stops\n", now);
      std::fflush(stderr);
      std::_Exit(1);
    }
    seen = now;
  }
  EXPECT_GT(stops.load(), 0);
}

TEST(Worker, ATaskThatThrowsDoesNotStopTheWorker) {
  Worker worker(4);
  std::atomic<bool> ran{false};
  ASSERT_TRUE(worker.schedule(InlineTask([] { throw std::runtime_error("boom"); })));
  ASSERT_TRUE(worker.schedule(InlineTask([&ran] { ran = true; })));
  for (int i = 0; i < 2000 && !ran; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(ran.load());
}

TEST(Worker, TheSharedWorkerLivesWhileReferenced) {
  auto a = Worker::shared();
  auto b = Worker::shared();
  EXPECT_EQ(a, b) << "one worker for every instance of the process";
  std::weak_ptr<Worker> seen = a;
  a.reset();
  b.reset();
  EXPECT_TRUE(seen.expired()) << "stopped with the last reference";
  EXPECT_NE(Worker::shared(), nullptr) << "and started again on demand";
}

}  // namespace
}  // namespace framework
