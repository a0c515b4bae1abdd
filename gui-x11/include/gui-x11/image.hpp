#pragma once
// Pictures as 8-bit RGBA (not premultiplied): PNG decoding and the Lanczos
// resampler that makes the small copies of large pictures.
#include <cstdint>
#include <span>
#include <vector>

#include "base/result.hpp"

namespace gui_kit {

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // rows top to bottom, 4 bytes a pixel, size width·height·4
  friend bool operator==(const RgbaImage&, const RgbaImage&) = default;
};

// Any colour type and depth the decoder reads, converted to 8-bit RGBA.
base::Result<RgbaImage> decode_png(std::span<const std::uint8_t> png);

// Lanczos filter of three lobes, sinc(x)·sinc(x/3) for |x| < 3, its support
// widened by the ratio when shrinking; separable, the vertical pass first
// (kept in 32-bit floats), each output rounded half away from zero and
// clamped to 0..255. A picture that already has the size is copied.
RgbaImage lanczos3_resize(const RgbaImage& image, std::uint32_t width, std::uint32_t height);

// The width of a copy `height` pixels high that keeps a w × h picture's
// aspect: floor(height·w/h + 0.5) in 32-bit floats, saturating.
std::uint32_t aspect_width(std::uint32_t height, std::uint32_t w, std::uint32_t h);

}  // namespace gui_kit
