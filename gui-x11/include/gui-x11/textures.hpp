#pragma once
// Pictures as named textures of the editor window's GL context, drawn by
// the toolkit through their `ImTextureID`. Every texture filters linearly,
// clamps to its edge and has no mipmaps. The pixels go up unmultiplied: the
// toolkit's renderer blends with straight alpha.
#include <imgui.h>

#include <cstdint>
#include <span>
#include <string>

#include "gui-x11/image.hpp"

namespace gui_kit {

// One texture; deleted with its owner, with its GL context current.
class Texture {
 public:
  Texture() = default;
  ~Texture();
  Texture(Texture&& other) noexcept;
  Texture& operator=(Texture&& other) noexcept;
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;

  const std::string& name() const noexcept { return name_; }
  std::uint32_t width() const noexcept { return width_; }
  std::uint32_t height() const noexcept { return height_; }
  ImTextureID id() const noexcept { return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(gl_)); }
  explicit operator bool() const noexcept { return gl_ != 0; }

  // Uploads the picture into the current GL context.
  static Texture upload(std::string name, const RgbaImage& image);

 private:
  std::string name_;
  std::uint32_t gl_ = 0;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
};

// The program's own pictures always decode: one that does not stops the
// program with `name` (the texture's name) as the message.
RgbaImage decode_own_png(const std::string& name, std::span<const std::uint8_t> png);
Texture load_png_texture(std::string name, std::span<const std::uint8_t> png);

// A picture and a copy `small_height` pixels high, named name + "-s";
// `small_scale` is the copy's pixels per unit of a drawing
// `reference_height` units high.
struct ScaledTexture {
  Texture full;
  Texture small;
  float small_scale = 0.0f;
};
ScaledTexture load_scaled_texture(std::string name, std::span<const std::uint8_t> png, float reference_height,
                                  std::uint32_t small_height);

}  // namespace gui_kit
