#pragma once
// Embedded pictures as toolkit textures: one picture, or a picture with a
// smaller resampled copy for small panels; and the knob sprite lookup.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <imgui.h>

#include "gui/shell.hpp"

namespace gui {

// Resamples to width × height with the three-lobe Lanczos filter
// sinc(x)·sinc(x/3), its support widened by the downscaling ratio;
// separable, the vertical pass first, each pass rounded and clamped to
// 0..255. A source already of that size is copied unchanged.
RgbaImage lanczos3_resize(const RgbaImage& source, std::uint32_t width, std::uint32_t height);

ImTextureID load_png_texture(Shell& shell, std::string_view name, std::span<const std::uint8_t> png);

struct ScaledTexture {
  ImTextureID full = nullptr;
  ImTextureID small = nullptr;  // registered as the name followed by "-s"
  float small_scale = 0.0f;     // the copy's pixels per panel unit
};

// The picture, and a copy `small_height` pixels high for a drawing
// `reference_height` panel units high.
ScaledTexture load_scaled_texture(Shell& shell, std::string_view name, std::span<const std::uint8_t> png,
                                  float reference_height, std::uint32_t small_height);

struct KnobTextures {
  std::vector<std::pair<std::string, ImTextureID>> knobs;  // key, sheet
  ImTextureID power_image = nullptr;
};

// The sheet of the first pair whose key equals `key` byte for byte.
std::optional<ImTextureID> find_knob(const KnobTextures& textures, std::string_view key);

}  // namespace gui
