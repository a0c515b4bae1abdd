#pragma once
// The About panel: a small window over the editor with the product's name,
// version, description, a paragraph, formats, web site, contact and rights,
// and a CLOSE button.
#include <string>

#include "gui/shell.hpp"

namespace gui {

struct AboutInfo {
  std::string product;      // "MRQ-R93"
  std::string version;      // "1.2.1"
  std::string description;  // shown upper-cased
  std::string paragraph;
  std::string web_host;  // the link's text
  std::string web_url;   // its target
  std::string contact;
  std::string rights;
};

inline constexpr const char* kAboutWindowName = "zel-about";

// Draws the panel while `open`; clears `open` on CLOSE or on a click outside it.
void about_window(Shell& shell, bool& open, const AboutInfo& info);

// ASCII a..z to A..Z, other characters by their Unicode upper case.
std::string upper_case(std::string_view text);

}  // namespace gui
