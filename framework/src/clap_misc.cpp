// "clap.latency", "clap.tail", "clap.render" and "clap.remote-controls/2".
#include <cstring>

#include "clap_plugin.hpp"

namespace framework::detail {
// Answers host queries from the ClapPlugin that of(p) finds behind the C pointer. Latency and
// render mode go through atomics, the tail is asked of the plug-in itself, and the remote-control
// callbacks serve remote_pages_ by index in the form build_remote_pages produces.
const clap_plugin_latency_t ClapPlugin::kLatencyExtension = {
    [](const clap_plugin_t* p) noexcept { return of(p).latency_.load(); },
};

const clap_plugin_tail_t ClapPlugin::kTailExtension = {
    [](const clap_plugin_t* p) noexcept { return of(p).plugin_->tail_samples(); },
};

const clap_plugin_render_t ClapPlugin::kRenderExtension = {
    // has_hard_realtime_requirement
    [](const clap_plugin_t*) noexcept { return false; },
    // set: taken at the next initialize; an active plug-in asks for one
    [](const clap_plugin_t* p, clap_plugin_render_mode mode) noexcept {
      // Unknown modes are refused before anything is stored.
      if (mode != CLAP_RENDER_REALTIME && mode != CLAP_RENDER_OFFLINE) return false;
      ClapPlugin& self = of(p);
      const bool offline = mode == CLAP_RENDER_OFFLINE;
      // The exchange stores the mode and yields the old one in a single step, so repeating a mode
      // requests no restart. It comes first in the condition so that an inactive plug-in still
      // records the mode.
      if (self.offline_.exchange(offline) != offline && self.active_.load() && self.host_->request_restart) {
        self.host_->request_restart(self.host_);
      }
      return true;
    },
};

// Pages follow the list: each group in the order it first appears, eight
// parameters a page; the parameters without a group are the "Main" section.
std::vector<RemotePage> ClapPlugin::build_remote_pages(const ParamList& params) {
  std::vector<std::string> groups;
  for (const auto& e : params) {
    // A linear search keeps first-appearance order, which a sorted set would lose.
    if (std::find(groups.begin(), groups.end(), e.group) == groups.end()) groups.push_back(e.group);
  }
  std::vector<RemotePage> pages;
  for (const auto& g : groups) {
    const std::string section = g.empty() ? "Main" : g;
    std::vector<clap_id> ids;
    // Scanning the whole list per group gathers members that are not adjacent, still in list
    // order.
    for (const auto& e : params) {
      if (e.group == g) ids.push_back(param_hash_id(e.id));
    }
    // Rounds up: with eight per page, 8 ids give 15 / 8 = 1 page and 9 give 16 / 8 = 2.
    const std::size_t count = (ids.size() + CLAP_REMOTE_CONTROLS_COUNT - 1) / CLAP_REMOTE_CONTROLS_COUNT;
    for (std::size_t i = 0; i < count; ++i) {
      // Pages are numbered from 1, and only when the group needs more than one.
      RemotePage page{section, count > 1 ? section + " " + std::to_string(i + 1) : section, {}};
      for (std::size_t k = i * CLAP_REMOTE_CONTROLS_COUNT; k < ids.size() && page.param_ids.size() < CLAP_REMOTE_CONTROLS_COUNT; ++k) {
        page.param_ids.push_back(ids[k]);
      }
      pages.push_back(std::move(page));
    }
  }
  return pages;
}

const clap_plugin_remote_controls_t ClapPlugin::kRemoteControlsExtension = {
    // count
    [](const clap_plugin_t* p) noexcept { return static_cast<std::uint32_t>(of(p).remote_pages_.size()); },
    // get
    [](const clap_plugin_t* p, std::uint32_t index, clap_remote_controls_page_t* page) noexcept {
      const auto& pages = of(p).remote_pages_;
      if (!page || index >= pages.size()) return false;
      *page = clap_remote_controls_page_t{};
      copy_text(pages[index].section, page->section_name, sizeof page->section_name);
      copy_text(pages[index].name, page->page_name, sizeof page->page_name);
      // The page id is simply the position, so it shifts if the page order changes.
      page->page_id = index;
      for (std::uint32_t k = 0; k < CLAP_REMOTE_CONTROLS_COUNT; ++k) {
        // A short page must still fill every slot: with 9 ids, the second page holds one id and
        // seven invalid ones.
        page->param_ids[k] = k < pages[index].param_ids.size() ? pages[index].param_ids[k] : CLAP_INVALID_ID;
      }
      page->is_for_preset = false;
      return true;
    },
};

}  // namespace framework::detail
