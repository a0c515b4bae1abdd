// Fonts and textures in the GL context of an editor window on a private X server.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <imgui_freetype.h>

#include <fstream>
#include <iterator>
#include <string>

#include "gui-x11/platform_window.hpp"
#include "gui-x11/fonts.hpp"
#include "gui-x11/textures.hpp"
#include "xvfb/host_window.hpp"

namespace gui_kit {
namespace {

// Reads the whole file through a pair of stream iterators, the empty one marking the end. A file
// that cannot be opened records a test failure, but the function still returns an empty vector and
// the calling test runs on.
std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  EXPECT_TRUE(f) << path;
  return {std::istreambuf_iterator<char>(f), {}};
}

// A current GL context and a GUI context, as the editor has them in its window.
class GlContext : public ::testing::Test {
 protected:
  // The window's GL context has to be current before a test creates textures. A failed assertion
  // returns early and leaves window_ or context_ null.
  void SetUp() override {
    auto w = gui::open_child_window(host_window_.window(), {64, 64});
    ASSERT_TRUE(w) << w.error();
    window_ = std::move(*w);
    ASSERT_TRUE(window_->make_current());
    context_ = ImGui::CreateContext();
  }
  // Runs even after SetUp gave up half way, hence the null checks. The GL context is released
  // before the window that owns it is destroyed.
  void TearDown() override {
    if (context_) ImGui::DestroyContext(context_);
    if (window_) window_->release_current();
    window_.reset();
  }

  // Reads mipmap level 0 back as four bytes per texel, whatever format the texture is stored in.
  // The texture's id is a GL name carried in a pointer-sized value, so it is cast back before
  // binding.
  RgbaImage read_back(const Texture& t) {
    // Starting the product with a size_t keeps it from being computed in a narrower type; a 5 by 3
    // texture needs 60 bytes.
    RgbaImage img{t.width(), t.height(), std::vector<std::uint8_t>(std::size_t{4} * t.width() * t.height())};
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(t.id())));
    // Rows must be packed without gaps to fit the vector. A row of 5 texels is 20 bytes, which an
    // alignment of 8 would pad to 24.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, img.pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return img;
  }

  // Declared before window_, so it is destroyed after the child window opened inside it.
  test_support::HostWindow host_window_{64, 64};
  std::unique_ptr<gui::PlatformWindow> window_;
  ImGuiContext* context_ = nullptr;
};

std::vector<std::string> names_of(const ImFont* font) {
  std::vector<std::string> names;
  for (int i = 0; i < font->ConfigDataCount; ++i) names.emplace_back(font->ConfigData[i].Name);
  return names;
}

TEST_F(GlContext, FontsAreOurFacesWithTheDefaultsBehind) {
  const FontSet set = install_fonts(*context_, 16.0f);
  ImGui::SetCurrentContext(context_);
  ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  ASSERT_EQ(atlas.Fonts.Size, 4);
  EXPECT_EQ(ImGui::GetIO().FontDefault, set.proportional);
  // The monospace font has the toolkit's default as its single source, so its name tells what must
  // stand second in the three other fonts.
  const std::string defaults = names_of(set.monospace).at(0);
  EXPECT_EQ(names_of(set.proportional), (std::vector<std::string>{"roundo", defaults}));
  EXPECT_EQ(names_of(set.teko), (std::vector<std::string>{"teko", defaults}));
  EXPECT_EQ(names_of(set.teko_semi), (std::vector<std::string>{"teko-semi", defaults}));
  EXPECT_EQ(names_of(set.monospace).size(), 1u);
  for (const ImFont* f : {set.proportional, set.teko, set.teko_semi, set.monospace}) {
    ASSERT_NE(f->FindGlyphNoFallback('A'), nullptr);
  }
  // An equal advance would suggest that the merged default had supplied the letter because the
  // embedded face did not.
  EXPECT_NE(set.proportional->FindGlyphNoFallback('A')->AdvanceX, set.monospace->FindGlyphNoFallback('A')->AdvanceX)
      << "the proportional face is not the toolkit's";
  EXPECT_FALSE(atlas.ConfigData[0].FontDataOwnedByAtlas) << "the static bytes are not copied";
  EXPECT_EQ(atlas.ConfigData[0].FontData, embedded_fonts()[0].bytes.data());

  // From here on the test uses the fonts in again, not the pointers in set.
  const FontSet again = install_fonts(*context_, 16.0f);
  ASSERT_EQ(atlas.Fonts.Size, 4) << "installing twice replaces, never adds";
  EXPECT_EQ(names_of(again.teko), (std::vector<std::string>{"teko", defaults}));
}

TEST_F(GlContext, TheRasteriserReadsCffOutlines) {
  ImGui::SetCurrentContext(context_);
  ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  // Build uses this builder as its rasteriser, so it must be set before that call.
  atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  auto bytes = read_file(ZEL_CFF_FONT);
  ImFontConfig config;
  // The vector frees its own bytes, so the atlas must not; the vector also has to live until Build
  // has read them.
  config.FontDataOwnedByAtlas = false;
  ImFont* f = atlas.AddFontFromMemoryTTF(bytes.data(), static_cast<int>(bytes.size()), 20.0f, &config);
  ASSERT_TRUE(atlas.Build());
  const ImFontGlyph* g = f->FindGlyphNoFallback('A');
  ASSERT_NE(g, nullptr);
  EXPECT_GT(g->AdvanceX, 5.0f);
  // An advance can come from the font's metrics alone; the width of the glyph's box shows that
  // there was an outline.
  EXPECT_GT(g->X1 - g->X0, 5.0f) << "the outline was rasterised";
}

TEST_F(GlContext, PngTexturesHoldTheDecodedPixels) {
  const auto png = read_file(std::string(ZEL_TEST_DATA) + "/png_rgba8.png");
  const Texture t = load_png_texture("zel-knob-desp", png);
  EXPECT_EQ(t.name(), "zel-knob-desp");
  EXPECT_EQ(t.width(), 5u);
  EXPECT_EQ(t.height(), 3u);
  // The expected pixels come from the same decoder, so this checks the upload and not the
  // decoding.
  EXPECT_EQ(read_back(t), *decode_png(png));
}

TEST_F(GlContext, ScaledTextureOfItsOwnHeightIsAnExactCopy) {
  const auto png = read_file(std::string(ZEL_TEST_DATA) + "/png_rgb8.png");
  const ScaledTexture same = load_scaled_texture("bg", png, 1.5f, 3);
  EXPECT_EQ(same.full.name(), "bg");
  EXPECT_EQ(same.small.name(), "bg-s");
  EXPECT_EQ(read_back(same.small), read_back(same.full));
  // 2.0 is the height of 3 divided by the 1.5 passed in.
  EXPECT_FLOAT_EQ(same.small_scale, 2.0f);

  const ScaledTexture small = load_scaled_texture("bg", png, 3.0f, 2);
  // 10/3 + 0.5 is 3.83, which floors to 3.
  EXPECT_EQ(small.small.width(), 3u) << "floor(2·5/3 + 0.5)";
  EXPECT_EQ(small.small.height(), 2u);
  EXPECT_EQ(read_back(small.small), lanczos3_resize(*decode_png(png), 3, 2));
}

}  // namespace
}  // namespace gui_kit
