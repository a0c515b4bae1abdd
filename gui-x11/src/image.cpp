/*
 * Turns PNG bytes into RGBA pictures of 8 bits a channel and resamples them to other sizes. A
 * resize runs in two passes, first down the columns and then along the rows, and both get their
 * filter weights from taps_for. The result between the passes stays in floats, so rounding happens
 * once, at the end. No state is kept between calls.
 */
#include "gui-x11/image.hpp"

#include <stb/stb_image.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <numbers>

#include "base/num.hpp"

namespace gui_kit {
namespace {

// At t = 0 the quotient would be 0/0, so the limit, 1, is returned directly.
float sinc(float t) {
  if (t == 0.0f) return 1.0f;
  const float a = t * std::numbers::pi_v<float>;
  return std::sin(a) / a;
}

float lanczos3(float x) { return std::fabs(x) < 3.0f ? sinc(x) * sinc(x / 3.0f) : 0.0f; }

// The taps of one output position along an axis of `in` samples resampled
// to `out`: the first input index and the normalised weights.
struct Taps {
  std::uint32_t first;
  std::vector<float> weights;
};

// Both sizes are in pixels, and `in` must not be 0, or the clamps below get an upper bound under
// their lower one; lanczos3_resize returns early for empty pictures. Example: 8 samples to 4 give
// ratio 2 and support 6; output 0 has its centre at 1.0, so lo is -5 clamped to 0, hi is 7, and
// inputs 0 to 6 are weighed around position 0.5.
std::vector<Taps> taps_for(std::uint32_t in, std::uint32_t out) {
  const float ratio = static_cast<float>(in) / static_cast<float>(out);
  // Shrinking widens the kernel by the ratio, so every input sample counts; enlarging keeps it at
  // its natural width of 3 samples a side.
  const float sratio = std::max(ratio, 1.0f);
  const float support = 3.0f * sratio;
  std::vector<Taps> all(out);
  for (std::uint32_t o = 0; o < out; ++o) {
    const float centre = (static_cast<float>(o) + 0.5f) * ratio;
    const auto lo = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor(centre - support)), 0,
                                             static_cast<std::int64_t>(in) - 1);
    // The lower bound lo + 1 leaves at least one tap for each output position.
    const auto hi = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::ceil(centre + support)), lo + 1,
                                             static_cast<std::int64_t>(in));
    // Kernel position 0 is a pixel's centre.
    const float at = centre - 0.5f;
    Taps& t = all[o];
    t.first = static_cast<std::uint32_t>(lo);
    float sum = 0.0f;
    for (std::int64_t i = lo; i < hi; ++i) {
      const float w = lanczos3((static_cast<float>(i) - at) / sratio);
      t.weights.push_back(w);
      sum += w;
    }
    // Near an edge part of the kernel is cut off; dividing by the sum brings the weights back to 1
    // in total, so a flat area keeps its value.
    for (float& w : t.weights) w /= sum;
  }
  return all;
}

}  // namespace

// Rounds to the nearest pixel, halves up: a 3 x 2 picture at height 25 gives 37.5, so 38.
std::uint32_t aspect_width(std::uint32_t height, std::uint32_t w, std::uint32_t h) {
  if (h == 0) return 0;
  const float v = std::floor(static_cast<float>(height) * static_cast<float>(w) / static_cast<float>(h) + 0.5f);
  return base::saturating_cast<std::uint32_t>(v);
}

base::Result<RgbaImage> decode_png(std::span<const std::uint8_t> png) {
  // stb_image reads other formats too, so the signature is checked first to let only PNG through.
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (png.size() < 8 || !std::equal(png.begin(), png.begin() + 8, kSignature)) {
    return base::fail("not a PNG image");
  }
  // The decoder takes the length as an int.
  if (png.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return base::fail("PNG image too large");
  int w = 0, h = 0, channels = 0;
  // Any colour type; 16-bit samples keep their high byte.
  stbi_uc* data = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &channels, 4);
  if (!data) return base::fail(std::string("broken PNG image: ") + stbi_failure_reason());
  RgbaImage out;
  out.width = static_cast<std::uint32_t>(w);
  out.height = static_cast<std::uint32_t>(h);
  // The pixels are copied out because the decoder's buffer has to go back through stbi_image_free.
  out.pixels.assign(data, data + std::size_t{4} * out.width * out.height);
  stbi_image_free(data);
  return out;
}

RgbaImage lanczos3_resize(const RgbaImage& image, std::uint32_t width, std::uint32_t height) {
  if (width == image.width && height == image.height) return image;
  RgbaImage out{width, height, std::vector<std::uint8_t>(std::size_t{4} * width * height)};
  // With an empty side in either picture there is nothing to filter: the result has the size asked
  // for and all its bytes are zero.
  if (width == 0 || height == 0 || image.width == 0 || image.height == 0) return out;
  const std::size_t in_w = image.width;

  // vertical pass: image.width × height, unrounded
  std::vector<float> mid(4 * in_w * height);
  const std::vector<Taps> rows = taps_for(image.height, height);
  // Adds up whole input rows, each times its weight, so memory is walked in order; `mid` starts at
  // zero.
  for (std::uint32_t y = 0; y < height; ++y) {
    const Taps& t = rows[y];
    float* dst = &mid[4 * in_w * y];
    for (std::size_t k = 0; k < t.weights.size(); ++k) {
      const std::uint8_t* src = &image.pixels[4 * in_w * (t.first + k)];
      const float w = t.weights[k];
      for (std::size_t i = 0; i < 4 * in_w; ++i) dst[i] += static_cast<float>(src[i]) * w;
    }
  }

  // horizontal pass: rounded half away from zero, clamped
  const std::vector<Taps> cols = taps_for(image.width, width);
  for (std::uint32_t y = 0; y < height; ++y) {
    const float* row = &mid[4 * in_w * y];
    for (std::uint32_t x = 0; x < width; ++x) {
      const Taps& t = cols[x];
      float acc[4] = {};
      for (std::size_t k = 0; k < t.weights.size(); ++k) {
        const float* p = &row[4 * (t.first + k)];
        for (int c = 0; c < 4; ++c) acc[c] += p[c] * t.weights[k];
      }
      std::uint8_t* dst = &out.pixels[4 * (std::size_t{width} * y + x)];
      // The kernel's negative lobes can push a sum outside a byte, say to -4 or 260; the clamp
      // comes before the cast, which is undefined for a float out of range.
      for (int c = 0; c < 4; ++c) dst[c] = static_cast<std::uint8_t>(std::round(std::clamp(acc[c], 0.0f, 255.0f)));
    }
  }
  return out;
}

}  // namespace gui_kit
