// The panel's PNG files, assembled into read-only data.
#include "panel/skin.hpp"

// Places a file's bytes in read-only data between two labels while this source is assembled, so a
// changed picture needs a rebuild. ZEL_PANEL_DATA has to be a string literal naming the directory.
// The hidden labels stay inside the linked module, and .previous returns to the section in use
// before, without which the compiler's next output would land in .rodata. extern "C" keeps the
// declared names equal to the labels.
#define ZEL_EMBED(symbol, file)                                             \
  asm(".section .rodata\n"                                                  \
      ".balign 16\n"                                                        \
      ".hidden " #symbol "_begin\n.hidden " #symbol "_end\n"                \
      #symbol "_begin:\n"                                                   \
      ".incbin \"" ZEL_PANEL_DATA "/" file "\"\n" #symbol "_end:\n"         \
      ".previous\n");                                                       \
  extern "C" const std::uint8_t symbol##_begin[];                           \
  extern "C" const std::uint8_t symbol##_end[];

ZEL_EMBED(zel_mrq_bg_png, "bg.png")
ZEL_EMBED(zel_mrq_bypass_off_png, "bypass-off.png")
ZEL_EMBED(zel_mrq_bypass_on_png, "bypass-on.png")
ZEL_EMBED(zel_mrq_link_on_png, "link-on.png")
ZEL_EMBED(zel_mrq_link_off_png, "link-off.png")
ZEL_EMBED(zel_mrq_led_l_png, "led-l.png")
ZEL_EMBED(zel_mrq_led_r_png, "led-r.png")

namespace mrq::skin_images {
namespace {
// The end label sits one past the last byte, so the difference is the file's size. The span owns
// nothing; the bytes last as long as the loaded module.
std::span<const std::uint8_t> bytes(const std::uint8_t* begin, const std::uint8_t* end) {
  return {begin, static_cast<std::size_t>(end - begin)};
}
}  // namespace

std::span<const std::uint8_t> background() { return bytes(zel_mrq_bg_png_begin, zel_mrq_bg_png_end); }
std::span<const std::uint8_t> bypass_off() { return bytes(zel_mrq_bypass_off_png_begin, zel_mrq_bypass_off_png_end); }
std::span<const std::uint8_t> bypass_on() { return bytes(zel_mrq_bypass_on_png_begin, zel_mrq_bypass_on_png_end); }
std::span<const std::uint8_t> link_on() { return bytes(zel_mrq_link_on_png_begin, zel_mrq_link_on_png_end); }
std::span<const std::uint8_t> link_off() { return bytes(zel_mrq_link_off_png_begin, zel_mrq_link_off_png_end); }
std::span<const std::uint8_t> led_l() { return bytes(zel_mrq_led_l_png_begin, zel_mrq_led_l_png_end); }
std::span<const std::uint8_t> led_r() { return bytes(zel_mrq_led_r_png_begin, zel_mrq_led_r_png_end); }
}  // namespace mrq::skin_images
