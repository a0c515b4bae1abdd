#pragma once
// A bounded first-in-first-out queue for several producers and consumers that
// never waits and never allocates after construction: a push into a full queue
// fails and leaves the value with the caller. (A ring of cells with sequence
// numbers: a cell's number tells whether it is free for the push of a given
// position or filled for its pop.)
#include <atomic>
#include <cassert>
#include <cstddef>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>

namespace framework {

template <class T>
class BoundedQueue {
  static_assert(std::is_nothrow_move_constructible_v<T>, "queued values move without throwing");

 public:
  explicit BoundedQueue(std::size_t capacity) : capacity_(capacity), cells_(new Cell[capacity]) {
    // The sequence numbers cannot tell "full" from "empty" in a one-cell ring.
    assert(capacity >= 2 && "a queue has at least two cells");
    for (std::size_t i = 0; i < capacity; ++i) cells_[i].seq.store(i, std::memory_order_relaxed);
  }
  BoundedQueue(const BoundedQueue&) = delete;
  BoundedQueue& operator=(const BoundedQueue&) = delete;
  ~BoundedQueue() {
    while (try_pop()) {
    }
  }

  std::size_t capacity() const noexcept { return capacity_; }

  // Moves the value in, or returns false (full) and leaves it untouched.
  bool try_push(T& value) noexcept {
    std::size_t pos = push_pos_.load(std::memory_order_relaxed);
    Cell* cell;
    for (;;) {
      cell = &cells_[pos % capacity_];
      const std::size_t seq = cell->seq.load(std::memory_order_acquire);
      const auto diff = static_cast<std::ptrdiff_t>(seq - pos);
      if (diff == 0) {
        if (push_pos_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) break;
      } else if (diff < 0) {
        return false;
      } else {
        pos = push_pos_.load(std::memory_order_relaxed);
      }
    }
    ::new (cell->storage) T(std::move(value));
    cell->seq.store(pos + 1, std::memory_order_release);
    return true;
  }
  bool try_push(T&& value) noexcept { return try_push(value); }

  std::optional<T> try_pop() noexcept {
    std::size_t pos = pop_pos_.load(std::memory_order_relaxed);
    Cell* cell;
    for (;;) {
      cell = &cells_[pos % capacity_];
      const std::size_t seq = cell->seq.load(std::memory_order_acquire);
      const auto diff = static_cast<std::ptrdiff_t>(seq - (pos + 1));
      if (diff == 0) {
        if (pop_pos_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) break;
      } else if (diff < 0) {
        return std::nullopt;
      } else {
        pos = pop_pos_.load(std::memory_order_relaxed);
      }
    }
    T* stored = std::launder(reinterpret_cast<T*>(cell->storage));
    std::optional<T> out(std::move(*stored));
    stored->~T();
    cell->seq.store(pos + capacity_, std::memory_order_release);
    return out;
  }

 private:
  struct Cell {
    std::atomic<std::size_t> seq;
    alignas(T) std::byte storage[sizeof(T)];
  };
  const std::size_t capacity_;
  std::unique_ptr<Cell[]> cells_;
  alignas(64) std::atomic<std::size_t> push_pos_{0};
  alignas(64) std::atomic<std::size_t> pop_pos_{0};
};

}  // namespace framework
