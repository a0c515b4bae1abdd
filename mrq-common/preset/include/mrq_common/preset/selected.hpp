#pragma once
// The preset selected in the editor, persisted with the plug-in state and
// shared between the editor and the host thread behind a read-write lock.
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace mrq_common::preset {

struct Selected {
  std::string category;
  std::string name;
  bool user = false;  // a user preset; factory presets (Init included) are false
  friend bool operator==(const Selected&, const Selected&) = default;
};

// {"category":C,"name":N,"user":U}, compact.
std::string selected_to_json(const Selected& selected);
// The object above with its members in any order (other members skipped), or
// the array [category, name, user]; anything else fails as a whole.
base::Result<Selected> selected_from_json(std::string_view text);

class SharedSelected {
 public:
  Selected read() const {
    std::shared_lock lock(lock_);
    return value_;
  }
  void write(Selected value) {
    std::unique_lock lock(lock_);
    value_ = std::move(value);
  }

 private:
  mutable std::shared_mutex lock_;
  Selected value_;
};

}  // namespace mrq_common::preset
