/*
 * Lets the preset tests run on live parameters and real files while logging what a preset sends.
 * SetUp builds the parameters, a RecordingHost that shares them, and a browser over the folder.
 * Applying a preset goes through the host, which logs each begin, set and end and writes the
 * value, so a test can check the log or the parameters. Changes made directly through set_ are not
 * logged. A file added by a test appears in the browser only after it is listed again.
 */
#pragma once
// The product's real parameter set behind a host that records every edit,
// and a fresh user preset folder ($APPDATA) per test.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../../preset/tests/temp_folder.hpp"
#include "framework/state.hpp"
#include "mrq/params.hpp"
#include "mrq/presets.hpp"
#include "mrq_common/gui_presets/preset_browser.hpp"
#include "mrq_common/preset/list.hpp"

namespace mrq_common::gui::testing {

// The value stays 0 for begin and end. Comparison is exact, floats included, so an expected edit
// must be computed the same way as the sent one.
struct Edit {
  char what;  // 'b'egin, 's'et, 'e'nd
  std::string id;
  float value = 0.0f;
  friend bool operator==(const Edit&, const Edit&) = default;
};

// Applies the edits to the parameters, as the host would echo them.
class RecordingHost final : public PresetHost {
 public:
  // The argument has been moved from by the time list_ is built, so the list is taken from the
  // member, which must therefore be declared before list_.
  explicit RecordingHost(std::shared_ptr<mrq::EqParams> set) : set_(std::move(set)), list_(set_->list_params()) {}

  framework::SavedState current_state() override { return framework::capture_state(list_, *set_, "1.2.1"); }
  void begin_edit(const framework::ParamEntry& p) override { edits.push_back({'b', p.id}); }
  void set_normalised(const framework::ParamEntry& p, float v) override {
    edits.push_back({'s', p.id, v});
    // Writing the value here is what lets a second apply of the same preset find nothing left to
    // change.
    p.param->set_normalized(v);
  }
  void end_edit(const framework::ParamEntry& p) override { edits.push_back({'e', p.id}); }

  const framework::ParamList& params() const { return list_; }
  framework::Param& param(const std::string& id) const {
    for (const auto& e : list_) {
      if (e.id == id) return *e.param;
    }
    ADD_FAILURE() << "no parameter " << id;
    // A reference has to be returned, so after reporting the failure it hands out the first
    // parameter.
    return *list_.front().param;
  }
  // The ids that got a set, in order.
  std::vector<std::string> set_ids() const {
    std::vector<std::string> out;
    for (const Edit& e : edits) {
      if (e.what == 's') out.push_back(e.id);
    }
    return out;
  }

  // Grows until a test clears it, so clear it before checking a single action.
  std::vector<Edit> edits;

 private:
  std::shared_ptr<mrq::EqParams> set_;
  framework::ParamList list_;
};

class PresetBrowserTest : public mrq_common::preset::testing::TempFolderTest {
 protected:
  void SetUp() override {
    // The folder must be in place before the browser is created at the end, because creating it
    // lists the user presets.
    TempFolderTest::SetUp();
    set_ = mrq::default_params();
    host_ = std::make_unique<RecordingHost>(set_);
    browser_ = new_preset_browser(mrq::preset_info());
  }

  std::filesystem::path preset_dir() const { return preset::user_preset_dir(mrq::preset_info()); }

  // A user preset file holding the given "params" members.
  void write_user_preset(const std::string& relative, const std::string& params_json) {
    // The stored name and category are fixed and do not match the file; tests find the entry by
    // its folder and file name instead.
    write(preset_dir() / relative, R"({"format": "zel-preset", "format_version": 1, "plugin": "com.zel-plugin.mrq-r93",
      "name": "x", "category": "", "note": "", "params": {)" + params_json + "}}");
  }

  // The flag is part of the search because a user preset may share category and name with a
  // factory one. An index is valid only until the next listing, and a miss fails the test and
  // returns 0, which is Init.
  std::size_t index_of(const std::string& category, const std::string& name, bool user) const {
    for (std::size_t i = 0; i < browser_.entries.size(); ++i) {
      const auto& e = browser_.entries[i];
      if (e.category == category && e.name == name && e.user == user) return i;
    }
    ADD_FAILURE() << "no entry " << category << "/" << name;
    return 0;
  }
  std::string selected_name() const {
    const PresetEntry* e = browser_.selected_entry();
    return e ? e->category + "/" + e->name : "-";
  }

  void apply(std::size_t index) { apply_preset(browser_, index, host_->params(), *host_, now_); }

  std::shared_ptr<mrq::EqParams> set_;
  std::unique_ptr<RecordingHost> host_;
  PresetBrowser browser_;
  // A fixed time that does not advance by itself; tests add offsets to it, so the modified hold is
  // checked without waiting.
  Clock::time_point now_ = Clock::time_point() + std::chrono::hours(1);
};

}  // namespace mrq_common::gui::testing
