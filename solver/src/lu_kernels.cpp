/*
 * Keeps a process-wide list of kernels keyed by fingerprint and guarded by a mutex.
 */
#include "solver/lu_kernels.hpp"

namespace solver {

KernelRegistry& KernelRegistry::global() {
  static auto* registry = new KernelRegistry();  // never freed: FixedLu builds may run at exit
  return *registry;
}

void KernelRegistry::register_kernel(std::uint64_t fingerprint, LuKernel kernel) {
  std::lock_guard lock(mutex_);
  if (poisoned_) return;
  // The first kernel registered for a fingerprint stays; later ones are dropped silently.
  for (const auto& entry : kernels_)
    if (entry.first == fingerprint) return;
  try {
    kernels_.emplace_back(fingerprint, kernel);
  } catch (...) {
    // After a failed append, later registrations are ignored.
    poisoned_ = true;
    throw;
  }
}

void register_kernel(std::uint64_t fingerprint, LuKernel kernel) {
  KernelRegistry::global().register_kernel(fingerprint, kernel);
}

}  // namespace solver
