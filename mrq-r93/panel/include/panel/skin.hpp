#pragma once
// The panel's pictures: the front panel photograph and the small pictures of
// the equalizer buttons, the power switch and the overload LEDs, as toolkit
// textures of one GUI context.
#include <cstdint>
#include <span>

#include <imgui.h>

#include "gui/shell.hpp"

namespace mrq {

struct PanelSkin {
  ImTextureID bg = nullptr;        // "mrqr93-bg", 3945 × 658
  ImTextureID bg_small = nullptr;  // "mrqr93-bg-s", 1315 × 219
  ImTextureID bypass_off = nullptr;
  ImTextureID bypass_on = nullptr;
  ImTextureID link_on = nullptr;
  ImTextureID link_off = nullptr;
  ImTextureID led_l = nullptr;
  ImTextureID led_r = nullptr;
};

inline constexpr std::uint32_t kBackgroundWidth = 3945;
inline constexpr std::uint32_t kBackgroundHeight = 658;
inline constexpr std::uint32_t kSmallBackgroundWidth = 1315;
inline constexpr std::uint32_t kSmallBackgroundHeight = 219;
// Physical pixels per panel millimetre up to which the small copy serves
// (its own 3.7787 plus about 4 %).
inline constexpr float kSmallBackgroundMaxPixelsPerMm = 3.929885f;

// The embedded PNG files.
namespace skin_images {
std::span<const std::uint8_t> background();  // "bg.png"
std::span<const std::uint8_t> bypass_off();
std::span<const std::uint8_t> bypass_on();
std::span<const std::uint8_t> link_on();
std::span<const std::uint8_t> link_off();
std::span<const std::uint8_t> led_l();
std::span<const std::uint8_t> led_r();
}  // namespace skin_images

// Decodes and registers the eight textures (the background also as its
// small copy); once per GUI context.
PanelSkin load_skin(gui::Shell& shell);

}  // namespace mrq
