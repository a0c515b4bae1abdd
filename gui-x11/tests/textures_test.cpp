#include "gui-x11/textures.hpp"

#include <gtest/gtest.h>

namespace gui_kit {
namespace {

// Decoding comes before any GL call, so no window is needed here.
TEST(Textures, APictureThatDoesNotDecodeStopsWithItsName) {
  const std::vector<std::uint8_t> junk = {1, 2, 3};
  EXPECT_DEATH((void)load_png_texture("mrqr93-led-l", junk), "mrqr93-led-l");
}

}  // namespace
}  // namespace gui_kit
