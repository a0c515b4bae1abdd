// The font files, copied into the program's read-only data when it is built.
#include "gui-x11/fonts.hpp"

// `sym` marks the first byte of the file and `sym_end` the place just past the last, so their
// difference is the size; the zero byte after it belongs to neither. Hidden symbols stay inside
// the linked binary, and .previous returns to the section the assembler was in before.
#define ZEL_EMBED(sym, path)                                                                \
  asm(".section .rodata\n.balign 16\n.hidden " #sym "\n.global " #sym "\n" #sym ":\n"       \
      ".incbin \"" path "\"\n.hidden " #sym "_end\n.global " #sym "_end\n" #sym "_end:\n"   \
      ".byte 0\n.previous\n")

ZEL_EMBED(zel_font_roundo, ZEL_FONT_ROUNDO);
ZEL_EMBED(zel_font_teko, ZEL_FONT_TEKO);
ZEL_EMBED(zel_font_teko_semi, ZEL_FONT_TEKO_SEMI);

extern "C" {
extern const std::uint8_t zel_font_roundo[], zel_font_roundo_end[];
extern const std::uint8_t zel_font_teko[], zel_font_teko_end[];
extern const std::uint8_t zel_font_teko_semi[], zel_font_teko_semi_end[];
}

namespace gui_kit {

// The order is fixed: install_fonts takes these faces by index, 0 to 2.
std::span<const EmbeddedFont> embedded_fonts() {
  static const EmbeddedFont fonts[] = {
      {"roundo", {zel_font_roundo, zel_font_roundo_end}},
      {"teko", {zel_font_teko, zel_font_teko_end}},
      {"teko-semi", {zel_font_teko_semi, zel_font_teko_semi_end}},
  };
  return fonts;
}

}  // namespace gui_kit
