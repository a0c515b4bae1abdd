/*
 * Checks the Lanczos resize, the aspect-ratio width and the PNG decoder. One formula gives the
 * value of every test sample; it fills the source pictures for resizing and predicts what the
 * decoded PNG files must contain. Resized output is compared with stored reference numbers, with a
 * narrow tolerance for rounding. Missing data files fail the test that reads them.
 */
#include "gui-x11/image.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace gui_kit {
namespace {

// The test picture of make_reference.py.
int test_pixel(std::uint32_t x, std::uint32_t y, std::uint32_t c) {
  // Pixel (1, 2), channel 0: 37 + 182 = 219, and 219 xor 14 = 213. The files in the test data hold
  // the same pattern, so a change here breaks the comparison with them.
  return static_cast<int>(((x * 37 + y * 91 + c * 53) ^ ((x * y * 7) & 0xFF)) & 0xFF);
}

// Rows run top to bottom with the four channels interleaved, so channel c of (x, y) is at 4 * (w *
// y + x) + c.
RgbaImage picture(std::uint32_t w, std::uint32_t h) {
  RgbaImage img{w, h, {}};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      for (std::uint32_t c = 0; c < 4; ++c) img.pixels.push_back(static_cast<std::uint8_t>(test_pixel(x, y, c)));
  return img;
}

std::vector<std::uint8_t> read_file(const std::string& name) {
  std::ifstream f(std::string(ZEL_TEST_DATA) + "/" + name, std::ios::binary);
  // ASSERT macros work only in functions returning void, so a missing file is recorded as a
  // failure and yields an empty vector.
  EXPECT_TRUE(f) << name;
  return {std::istreambuf_iterator<char>(f), {}};
}

struct ResizeCase {
  std::uint32_t w, h;
};

class LanczosReference : public ::testing::TestWithParam<ResizeCase> {};

// Against numpy in float64: our 32-bit sums may land on the other side of a
// half only where the exact value is within float rounding of it, so a
// difference of 1 is allowed in a few samples and never more.
TEST_P(LanczosReference, MatchesTheFloat64Reference) {
  const auto [w, h] = GetParam();
  const RgbaImage out = lanczos3_resize(picture(23, 17), w, h);
  ASSERT_EQ(out.width, w);
  ASSERT_EQ(out.height, h);
  std::istringstream ref(
      [&] {
        const auto bytes = read_file("lanczos_23x17_to_" + std::to_string(w) + "x" + std::to_string(h) + ".txt");
        return std::string(bytes.begin(), bytes.end());
      }());
  std::size_t i = 0, off_by_one = 0;
  int expected = 0;
  while (ref >> expected) {
    // Stops before reading past the output if the reference holds more samples than the picture.
    ASSERT_LT(i, out.pixels.size());
    const int d = std::abs(out.pixels[i] - expected);
    ASSERT_LE(d, 1) << "sample " << i;
    off_by_one += d;
    ++i;
  }
  // Catches a reference that is too short or empty, for which the loop above would pass without
  // comparing enough.
  EXPECT_EQ(i, out.pixels.size());
  // Multiplying avoids a rounded percentage: a 9 by 7 result has 252 samples, so 2 may be off by
  // one but not 3.
  EXPECT_LE(off_by_one * 100, i) << "at most 1 % of the samples off by one";
}

// From 23 by 17 these shrink both sides, grow both sides, change only the height and change only
// the width.
INSTANTIATE_TEST_SUITE_P(Sizes, LanczosReference,
                         ::testing::Values(ResizeCase{9, 7}, ResizeCase{40, 30}, ResizeCase{23, 5},
                                           ResizeCase{7, 17}));

TEST(Lanczos, SameSizeIsACopyAndAFlatPictureStaysFlat) {
  const RgbaImage img = picture(23, 17);
  EXPECT_EQ(lanczos3_resize(img, 23, 17), img);
  const RgbaImage flat{6, 4, std::vector<std::uint8_t>(6 * 4 * 4, 200)};
  const RgbaImage small = lanczos3_resize(flat, 3, 2);
  EXPECT_EQ(small.pixels, std::vector<std::uint8_t>(3 * 2 * 4, 200)) << "weights sum to one";
}

TEST(Lanczos, OvershootIsClamped) {
  // A hard edge rings: below 0 and above 255 before clamping.
  RgbaImage edge{8, 1, {}};
  // All four channels step from 0 to 255 in the middle, alpha included. The height stays 1, so
  // only the width is resampled.
  for (int x = 0; x < 8; ++x)
    for (int c = 0; c < 4; ++c) edge.pixels.push_back(x < 4 ? 0 : 255);
  const RgbaImage up = lanczos3_resize(edge, 32, 1);
  EXPECT_EQ(up.pixels.front(), 0);
  EXPECT_EQ(up.pixels.back(), 255);
}

TEST(AspectWidth, KeepsThePictureShape) {
  EXPECT_EQ(aspect_width(219, 3945, 658), 1313u);  // floor(219·3945/658 + 0.5)
  EXPECT_EQ(aspect_width(658, 3945, 658), 3945u);
  // A source height of 0 gives width 0 instead of a division by zero.
  EXPECT_EQ(aspect_width(10, 5, 0), 0u);
}

struct PngCase {
  const char* file;
  // Expected channel c of pixel (x, y).
  int (*expect)(std::uint32_t x, std::uint32_t y, std::uint32_t c);
};

class PngDecode : public ::testing::TestWithParam<PngCase> {};

TEST_P(PngDecode, GivesEightBitRgba) {
  const auto bytes = read_file(GetParam().file);
  const auto img = decode_png(bytes);
  ASSERT_TRUE(img) << img.error();
  ASSERT_EQ(img->width, 5u);
  ASSERT_EQ(img->height, 3u);
  for (std::uint32_t y = 0; y < 3; ++y)
    for (std::uint32_t x = 0; x < 5; ++x)
      for (std::uint32_t c = 0; c < 4; ++c)
        EXPECT_EQ(img->pixels[4 * (5 * y + x) + c], GetParam().expect(x, y, c)) << x << "," << y << "," << c;
}

INSTANTIATE_TEST_SUITE_P(
    ColourTypes, PngDecode,
    ::testing::Values(
        PngCase{"png_gray8.png", [](std::uint32_t x, std::uint32_t y, std::uint32_t c) {
                  // Grey must be copied to all three colours, so channel 0 is expected for each of
                  // them, with opaque alpha.
                  return c == 3 ? 255 : test_pixel(x, y, 0);
                }},
        PngCase{"png_rgb8.png", [](std::uint32_t x, std::uint32_t y, std::uint32_t c) {
                  return c == 3 ? 255 : test_pixel(x, y, c);
                }},
        PngCase{"png_rgba8.png", [](std::uint32_t x, std::uint32_t y, std::uint32_t c) { return test_pixel(x, y, c); }},
        PngCase{"png_graya8.png", [](std::uint32_t x, std::uint32_t y, std::uint32_t c) {
                  return c == 3 ? test_pixel(x, y, 3) : test_pixel(x, y, 0);
                }},
        PngCase{"png_rgb16.png", [](std::uint32_t x, std::uint32_t y, std::uint32_t c) {
                  // Sixteen-bit samples must come out as the same 8-bit values as in the RGB case.
                  return c == 3 ? 255 : test_pixel(x, y, c);
                }},
        PngCase{"png_palette.png", [](std::uint32_t x, std::uint32_t y, std::uint32_t c) {
                  // The palette has four entries, picked by (x + y) % 4. Alpha follows the pattern
                  // too, so the decoder has to apply the palette's transparency.
                  return test_pixel((x + y) % 4, 9, c);
                }}),
    [](const auto& test_info) {
      std::string name = test_info.param.file;
      // Drops "png_" in front and ".png" at the end: "png_gray8.png" has 13 characters, so 5
      // remain from index 4, "gray8". A dot is not allowed in a test name.
      name = name.substr(4, name.size() - 8);
      return name;
    });

TEST(PngDecode, RefusesWhatIsNotAPng) {
  const std::vector<std::uint8_t> junk = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_FALSE(decode_png(junk));
  auto bytes = read_file("png_rgb8.png");
  // The first half still starts with a valid signature, so the refusal has to come from the
  // missing data.
  bytes.resize(bytes.size() / 2);
  EXPECT_FALSE(decode_png(bytes)) << "a cut file";
  EXPECT_FALSE(decode_png({}));
}

}  // namespace
}  // namespace gui_kit
