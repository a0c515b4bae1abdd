// The library entry's init and deinit.
#include <memory>
#include <mutex>

#include "framework/log.hpp"
#include "framework/panic.hpp"
#include "framework/plugin.hpp"
#include "framework/worker.hpp"

namespace framework {
namespace {

// Guards g_count and g_worker, as init and deinit can come from different threads.
std::mutex g_lock;
int g_count = 0;
// Keeps the shared worker running from init to deinit.
std::shared_ptr<Worker> g_worker;

}  // namespace

bool entry_init(const char* plugin_path) noexcept {
  try {
    std::lock_guard lock(g_lock);
    // Only the first init sets things up; later ones just count, and each needs its own deinit.
    if (g_count++ == 0) {
      log::init();
      install_panic_handlers();
      g_worker = Worker::shared();
      ZEL_LOG_DEBUG("framework::entry", "loaded from {}", plugin_path ? plugin_path : "?");
    }
    return true;
  } catch (const std::exception& e) {
    ZEL_LOG_ERROR("framework::entry", "init failed: {}", e.what());
    return false;
  }
}

void entry_deinit() noexcept {
  std::lock_guard lock(g_lock);
  // A deinit without a matching init is ignored, so the count cannot drop below zero.
  if (g_count == 0 || --g_count > 0) return;
  // The worker is let go before the flush, so log lines written up to then are included.
  g_worker.reset();
  log::flush();
  uninstall_panic_handlers();
}

}  // namespace framework
