/*
 * Hides the callable's type behind a table of three functions: the constructor builds the callable
 * in storage_ and points ops_ at the table for its type, through which running, moving and
 * destroying all go. A null ops_ marks an empty task, the state left by run() or by being moved
 * from.
 */
#pragma once
// A move-only callable stored inside the object (no allocation), so the audio
// thread can hand work to the worker.
#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace framework {

class InlineTask {
 public:
  static constexpr std::size_t kCapacity = 192;

  template <class F>
    requires(!std::same_as<std::remove_cvref_t<F>, InlineTask>)
  explicit InlineTask(F&& f) noexcept {
    using Fn = std::remove_cvref_t<F>;
    static_assert(sizeof(Fn) <= kCapacity, "task too large for the worker's queue cell");
    static_assert(alignof(Fn) <= alignof(std::max_align_t), "task over-aligned");
    static_assert(std::is_nothrow_move_constructible_v<Fn>, "tasks move without throwing");
    ::new (storage_) Fn(std::forward<F>(f));
    ops_ = &kOps<Fn>;
  }
  InlineTask(InlineTask&& o) noexcept : ops_(o.ops_) {
    // This only move-constructs; the source callable still exists afterwards, so o.reset()
    // destroys it and leaves o empty.
    if (ops_) ops_->move(storage_, o.storage_);
    o.reset();
  }
  InlineTask& operator=(InlineTask&&) = delete;
  InlineTask(const InlineTask&) = delete;
  ~InlineTask() { reset(); }

  // Runs the callable once and destroys it.
  void run() {
    if (!ops_) return;
    const Ops* ops = ops_;
    // Cleared before the call so that ~InlineTask does not destroy the callable again; the local
    // guard destroys it even when the call throws.
    ops_ = nullptr;
    struct Destroy {
      const Ops* ops;
      void* p;
      ~Destroy() { ops->destroy(p); }
    } destroy{ops, storage_};
    ops->run(storage_);
  }

 private:
  struct Ops {
    void (*run)(void*);
    void (*move)(void* dst, void* src) noexcept;
    void (*destroy)(void*) noexcept;
  };
  template <class Fn>
  static constexpr Ops kOps = {
      [](void* p) { (*std::launder(static_cast<Fn*>(p)))(); },
      [](void* dst, void* src) noexcept { ::new (dst) Fn(std::move(*std::launder(static_cast<Fn*>(src)))); },
      [](void* p) noexcept { std::launder(static_cast<Fn*>(p))->~Fn(); },
  };
  void reset() noexcept {
    if (ops_) ops_->destroy(storage_);
    ops_ = nullptr;
  }

  alignas(std::max_align_t) std::byte storage_[kCapacity];
  const Ops* ops_ = nullptr;
};

}  // namespace framework
