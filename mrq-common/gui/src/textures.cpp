/*
 * Decodes embedded pictures through the shell and registers them as textures, with a resampled
 * second copy where a small panel needs one. The resampler computes the weights for each output
 * row and column once, then applies them in two passes through an 8-bit intermediate image. The
 * knob lookup only searches a list that its owner has filled.
 */
#include "gui/textures.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numbers>

#include "base/num.hpp"

namespace gui {
namespace {

float sinc(float x) {
  // The limit at zero, where the formula would divide zero by zero.
  if (x == 0.0f) return 1.0f;
  const float a = std::numbers::pi_v<float> * x;
  return std::sin(a) / a;
}

float lanczos3(float x) { return std::fabs(x) < 3.0f ? sinc(x) * sinc(x / 3.0f) : 0.0f; }

// The taps of one output coordinate: first source index and normalised weights.
struct Taps {
  std::uint32_t first = 0;
  std::vector<float> weights;
};

std::vector<Taps> filter_taps(std::uint32_t source, std::uint32_t target) {
  const float ratio = static_cast<float>(source) / static_cast<float>(target);
  // Enlarging keeps the reach of three source pixels; halving an image widens it to six, so that
  // no source pixel is skipped.
  const float widen = std::max(ratio, 1.0f);
  const float support = 3.0f * widen;
  std::vector<Taps> taps(target);
  for (std::uint32_t o = 0; o < target; ++o) {
    // The half aligns pixel centres: when halving, output 0 is centred at 1.0, the border between
    // source pixels 0 and 1.
    const float centre = (static_cast<float>(o) + 0.5f) * ratio;
    const auto lo = static_cast<std::int64_t>(std::floor(centre - support));
    const auto hi = static_cast<std::int64_t>(std::ceil(centre + support));
    // Taps beyond the image are dropped, not mirrored or repeated; in that halving example the
    // range -5..7 becomes 0..7.
    const auto first = static_cast<std::uint32_t>(std::clamp<std::int64_t>(lo, 0, source));
    const auto last = static_cast<std::uint32_t>(std::clamp<std::int64_t>(hi, 0, source));
    Taps& tp = taps[o];
    tp.first = first;
    float sum = 0.0f;
    for (std::uint32_t i = first; i < last; ++i) {
      const float w = lanczos3((static_cast<float>(i) - centre + 0.5f) / widen);
      tp.weights.push_back(w);
      sum += w;
    }
    // Dividing by the sum keeps a flat colour flat, also at the edges where taps were dropped.
    if (sum != 0.0f)
      for (float& w : tp.weights) w /= sum;
  }
  return taps;
}

// The filter's negative lobes can push a sum below 0 or above 255, so it is limited before the
// conversion.
std::uint8_t to_byte(float v) { return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f)); }

}  // namespace

RgbaImage lanczos3_resize(const RgbaImage& source, std::uint32_t width, std::uint32_t height) {
  assert(source.pixels.size() == std::size_t{source.width} * source.height * 4 && "image size mismatch");
  if (source.width == width && source.height == height) return source;
  // An empty side would make the ratio in filter_taps meaningless; the result is a zero-filled
  // image of the requested size.
  if (source.width == 0 || source.height == 0 || width == 0 || height == 0) {
    return {width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4, 0)};
  }
  // vertical pass: source.width × height
  const std::vector<Taps> vt = filter_taps(source.height, height);
  // Already has the target height but still the source width, so the second pass reads it with
  // src_stride.
  RgbaImage mid{source.width, height, std::vector<std::uint8_t>(std::size_t{source.width} * height * 4)};
  const std::size_t src_stride = std::size_t{source.width} * 4;
  std::vector<float> row(src_stride);
  for (std::uint32_t y = 0; y < height; ++y) {
    std::fill(row.begin(), row.end(), 0.0f);
    const Taps& tp = vt[y];
    for (std::size_t k = 0; k < tp.weights.size(); ++k) {
      const std::uint8_t* in = &source.pixels[(tp.first + k) * src_stride];
      const float w = tp.weights[k];
      // Whole rows are summed at once; the four channels, alpha included, are filtered
      // independently.
      for (std::size_t i = 0; i < src_stride; ++i) row[i] += w * static_cast<float>(in[i]);
    }
    std::uint8_t* out = &mid.pixels[y * src_stride];
    for (std::size_t i = 0; i < src_stride; ++i) out[i] = to_byte(row[i]);
  }
  // horizontal pass
  const std::vector<Taps> ht = filter_taps(source.width, width);
  RgbaImage result{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* in = &mid.pixels[y * src_stride];
    std::uint8_t* out = &result.pixels[std::size_t{y} * width * 4];
    for (std::uint32_t x = 0; x < width; ++x) {
      const Taps& tp = ht[x];
      float acc[4] = {0, 0, 0, 0};
      for (std::size_t k = 0; k < tp.weights.size(); ++k) {
        const std::uint8_t* px = in + (tp.first + k) * 4;
        for (int c = 0; c < 4; ++c) acc[c] += tp.weights[k] * static_cast<float>(px[c]);
      }
      for (int c = 0; c < 4; ++c) out[x * 4 + c] = to_byte(acc[c]);
    }
  }
  return result;
}

ImTextureID load_png_texture(Shell& shell, std::string_view name, std::span<const std::uint8_t> png) {
  return shell.register_texture(name, shell.decode_png(name, png));
}

ScaledTexture load_scaled_texture(Shell& shell, std::string_view name, std::span<const std::uint8_t> png,
                                  float reference_height, std::uint32_t small_height) {
  // Decoded once; the full texture and the copy both come from this image.
  const RgbaImage image = shell.decode_png(name, png);
  ScaledTexture t;
  t.full = shell.register_texture(name, image);
  // Keeps the aspect ratio, rounding to the nearest pixel: 300 × 200 at a small height of 100
  // gives 150.5, floored to 150. The lower bound of 1 avoids a division by zero.
  const float w = static_cast<float>(small_height) * static_cast<float>(image.width) /
                      static_cast<float>(std::max<std::uint32_t>(image.height, 1)) +
                  0.5f;
  const auto small_width = base::saturating_cast<std::uint32_t>(std::floor(w));
  // The suffixed name is a temporary that ends with this statement.
  t.small = shell.register_texture(std::string(name) + "-s", lanczos3_resize(image, small_width, small_height));
  // 100 pixels for 50 panel units give 2. The reference height must not be zero.
  t.small_scale = static_cast<float>(small_height) / reference_height;
  return t;
}

// A linear search; an empty result means an unknown key, as distinct from a key stored with a null
// texture.
std::optional<ImTextureID> find_knob(const KnobTextures& textures, std::string_view key) {
  for (const auto& [k, texture] : textures.knobs)
    if (k == key) return texture;
  return std::nullopt;
}

}  // namespace gui
