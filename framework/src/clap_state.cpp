// "clap.state": saving and loading the state record.
#include <string>

#include "clap_plugin.hpp"
#include "framework/state.hpp"

namespace framework::detail {
namespace {
// Far above any real state of ours; a larger stream is not one.
constexpr std::size_t kMaxStateBytes = 16u << 20;
}

bool ClapPlugin::save_state(const clap_ostream_t& stream) const {
  const std::string text = write_state(capture_state(params_, plugin_->params(), std::string(info_.state_version)));
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    // The host may take less than offered: of 1000 bytes it takes 600, and the next pass offers
    // the other 400.
    const std::int64_t n = stream.write(&stream, data, left);
    // Zero counts as failure, or the loop could run forever; a count above left would wrap the
    // subtraction below.
    if (n <= 0 || static_cast<std::uint64_t>(n) > left) {
      ZEL_LOG_ERROR(kModule, "state: the host's stream took no more bytes ({} of {} written)",
                    text.size() - left, text.size());
      return false;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

// The stream is read and parsed in full before the lock is taken, so a refused state changes
// nothing and the audio thread is shut out only while values are applied.
bool ClapPlugin::load_state(const clap_istream_t& stream) {
  std::string text;
  char chunk[1 << 16];
  for (;;) {
    const std::int64_t n = stream.read(&stream, chunk, sizeof chunk);
    // Only 0 ends the stream; a chunk shorter than asked for is normal.
    if (n == 0) break;
    if (n < 0 || static_cast<std::uint64_t>(n) > sizeof chunk) {
      ZEL_LOG_ERROR(kModule, "state refused: the host's stream failed after {} bytes", text.size());
      return false;
    }
    text.append(chunk, static_cast<std::size_t>(n));
    // Tested after each chunk, so text outgrows the limit by at most 64 KiB. Exactly 16 MiB still
    // passes.
    if (text.size() > kMaxStateBytes) {
      ZEL_LOG_ERROR(kModule, "state refused: more than {} bytes", kMaxStateBytes);
      return false;
    }
  }
  auto read = read_state(text);
  if (!read) {
    ZEL_LOG_ERROR(kModule, "state refused ({} bytes): {}", text.size(), read.error());
    return false;
  }
  for (const auto& s : read->skipped) ZEL_LOG_WARN(kModule, "state: skipped {}", s);
  {
    std::lock_guard lock(lock_);
    for (const auto& s : apply_state(read->state, params_, plugin_->params())) {
      ZEL_LOG_WARN(kModule, "state: skipped {}", s);
    }
    // Loaded values can change what initialize builds, so an active plug-in is initialized again
    // with config_.
    if (active_.load()) {
      const bool initialized = run_initialize();
      if (!initialized) ZEL_LOG_ERROR(kModule, "state: the plug-in did not initialize with the loaded state");
      // A new latency reaches the host only through a reactivation.
      if ((!initialized || latency_.load() != reported_latency_) && host_->request_restart) {
        host_->request_restart(host_);
      }
    } else {
      // While inactive the smoothers only drop their old course; activate prepares them and
      // initializes later.
      for (auto& e : params_) e.param->reset_smoother();
    }
    run_reset();
  }
  // The values changed without events, so the host must read them again. It is called after the
  // lock is released, so blocks no longer pass through unprocessed meanwhile.
  if (host_ext_.params && host_ext_.params->rescan) host_ext_.params->rescan(host_, CLAP_PARAM_RESCAN_VALUES);
  return true;
}

const clap_plugin_state_t ClapPlugin::kStateExtension = {
    // save
    [](const clap_plugin_t* p, const clap_ostream_t* stream) noexcept {
      return guarded("state.save", false, [&] { return stream && stream->write && of(p).save_state(*stream); });
    },
    // load
    [](const clap_plugin_t* p, const clap_istream_t* stream) noexcept {
      return guarded("state.load", false, [&] { return stream && stream->read && of(p).load_state(*stream); });
    },
};

}  // namespace framework::detail
