/*
 * Turns PNG bytes into OpenGL textures and ties each texture name to one owner that deletes it.
 * The loaders decode first, and a picture that fails stops there with its name; the pixels then go
 * to the upload, which makes the GL calls. The scaled loader uploads two sizes of one decoded
 * picture, so they share its shape. Uploading and destroying a texture both need a current GL
 * context.
 */
#include "gui-x11/textures.hpp"

#include <GL/gl.h>

#include <utility>

#include "framework/panic.hpp"

namespace gui_kit {

// A gl_ of 0 means nothing is owned, which is the state a move leaves behind.
Texture::~Texture() {
  if (gl_ != 0) {
    const GLuint id = gl_;
    glDeleteTextures(1, &id);
  }
}

Texture::Texture(Texture&& other) noexcept
    : name_(std::move(other.name_)),
      gl_(std::exchange(other.gl_, 0)),
      width_(other.width_),
      height_(other.height_) {}

Texture& Texture::operator=(Texture&& other) noexcept {
  if (this != &other) {
    // The texture held so far moves into `old` and is deleted at the end of this block, so
    // assignment leaks nothing.
    Texture old(std::move(*this));
    name_ = std::move(other.name_);
    gl_ = std::exchange(other.gl_, 0);
    width_ = other.width_;
    height_ = other.height_;
  }
  return *this;
}

Texture Texture::upload(std::string name, const RgbaImage& image) {
  Texture t;
  t.name_ = std::move(name);
  t.width_ = image.width;
  t.height_ = image.height;
  GLuint id = 0;
  glGenTextures(1, &id);
  t.gl_ = id;
  // The caller's 2D binding is read here and put back after the upload, so loading between draw
  // calls does not change what they sample.
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glBindTexture(GL_TEXTURE_2D, id);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  // RGBA rows are a multiple of 4 bytes at any width, so this alignment adds no padding between
  // them.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(image.width), static_cast<GLsizei>(image.height), 0,
               GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
  return t;
}

RgbaImage decode_own_png(const std::string& name, std::span<const std::uint8_t> png) {
  auto image = decode_png(png);
  if (!image) framework::panic(name);
  return std::move(*image);
}

Texture load_png_texture(std::string name, std::span<const std::uint8_t> png) {
  const RgbaImage image = decode_own_png(name, png);
  return Texture::upload(std::move(name), image);
}

ScaledTexture load_scaled_texture(std::string name, std::span<const std::uint8_t> png, float reference_height,
                                  std::uint32_t small_height) {
  const RgbaImage image = decode_own_png(name, png);
  ScaledTexture t;
  // The name is copied here because the small texture below still needs it for its "-s" suffix.
  t.full = Texture::upload(name, image);
  const std::uint32_t small_width = aspect_width(small_height, image.width, image.height);
  t.small = Texture::upload(std::move(name) + "-s", lanczos3_resize(image, small_width, small_height));
  // With a small height of 219 and a reference height of 438 the scale is 0.5.
  t.small_scale = static_cast<float>(small_height) / reference_height;
  return t;
}

}  // namespace gui_kit
