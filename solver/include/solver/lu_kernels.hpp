#pragma once
// Straight-line factorisation kernels, registered under the fingerprint of the
// FixedLu shape they were written for. The registry is process-wide; a FixedLu
// being built only tries its lock and never waits for it.
#include <cstdint>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

namespace solver {

// Does for one shape exactly what FixedLu::factor_solve does with its lists;
// false: a pivot below `floor`. Checks the lengths of jm and f itself.
using LuKernel = bool (*)(std::span<double> jm, std::span<double> f, double floor) noexcept;

class KernelRegistry {
 public:
  // The process-wide registry: made on first use, never freed.
  static KernelRegistry& global();

  // Waits for the lock. The first kernel under a fingerprint stays in use;
  // a poisoned registry ignores the call.
  void register_kernel(std::uint64_t fingerprint, LuKernel kernel);

  // Never waits: null when the lock is busy, the registry is poisoned or no
  // kernel matches. `fingerprint()` is evaluated only with the lock held.
  template <class Fingerprint>
  LuKernel try_find(Fingerprint&& fingerprint) noexcept {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock() || poisoned_) return nullptr;
    const std::uint64_t fp = fingerprint();
    for (const auto& [key, kernel] : kernels_)
      if (key == fp) return kernel;
    return nullptr;
  }

  // Holds the lock as a registering thread would (lets tests see a busy registry).
  [[nodiscard]] std::unique_lock<std::mutex> hold() { return std::unique_lock(mutex_); }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;  // a registration failed half-way; guarded by mutex_
  std::vector<std::pair<std::uint64_t, LuKernel>> kernels_;
};

// Registers in the process-wide registry; FixedLu objects built afterwards pick it up.
void register_kernel(std::uint64_t fingerprint, LuKernel kernel);

}  // namespace solver
