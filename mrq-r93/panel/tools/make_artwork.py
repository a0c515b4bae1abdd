#!/usr/bin/python3
"""Draws the panel's pictures: the front panel at 3945 x 658 pixels
(348 x 58.025 mm), the equalizer button (off, on), the power switch (on,
off) and the two lit overload LEDs, laid out on the panel's geometry.

Run with Debian's python3 (python3-pil, fonts-dejavu-core):
    /usr/bin/python3 mrq-r93/panel/tools/make_artwork.py mrq-r93/panel/data
The output is deterministic, so the committed PNGs can be regenerated."""
import math
import random
import sys
from pathlib import Path

from PIL import Image, ImageDraw, ImageFilter, ImageFont

W, H = 3945, 658
MM_W, MM_H = 348.0, 58.025
SX, SY = W / MM_W, H / MM_H
FONT_DIR = Path("/usr/share/fonts/truetype/dejavu")

# Fader slots: x of the slot's left edge (mm); y 11.3, width 1.6, travel 36.4.
BANDS_LEFT = [round(24.2 + k * 98 / 9, 3) for k in range(10)]  # band 10 .. band 1
LEVEL_X = (134.2, 212.2)
BANDS_RIGHT = [round(224.2 + k * 98 / 9, 3) for k in range(10)]  # band 1 .. band 10
SLOT_Y, SLOT_W, TRAVEL = 11.3, 1.6, 36.4
FREQS = ["31.5", "63", "125", "250", "500", "1k", "2k", "4k", "8k", "16k"]


def font(size_mm, bold=True):
    name = "DejaVuSansCondensed-Bold.ttf" if bold else "DejaVuSansCondensed.ttf"
    try:
        return ImageFont.truetype(str(FONT_DIR / name), max(1, round(size_mm * SY)))
    except OSError:
        return ImageFont.load_default()


def px(x, y):
    return (x * SX, y * SY)


def box(x0, y0, x1, y1):
    return [x0 * SX, y0 * SY, x1 * SX, y1 * SY]


def text_centred(d, x, y, text, size_mm, fill, bold=True):
    f = font(size_mm, bold)
    d.text(px(x, y), text, font=f, fill=fill, anchor="mm")


def brushed_metal(w, h, base, seed):
    rnd = random.Random(seed)
    img = Image.new("RGB", (w, h), base)
    d = ImageDraw.Draw(img)
    for y in range(h):
        v = rnd.randint(-6, 6)
        d.line([(0, y), (w, y)], fill=tuple(max(0, min(255, c + v)) for c in base))
    return img.filter(ImageFilter.GaussianBlur(0.6))


def panel():
    img = brushed_metal(W, H, (44, 46, 48), 93)
    d = ImageDraw.Draw(img)
    # frame and the centre section
    d.rectangle(box(0.4, 0.4, MM_W - 0.4, MM_H - 0.4), outline=(24, 25, 26), width=round(0.5 * SX))
    d.rectangle(box(140.0, 2.0, 208.0, 56.0), fill=(36, 38, 40), outline=(70, 72, 75), width=3)
    for x, y in [(4, 4), (MM_W - 4, 4), (4, MM_H - 4), (MM_W - 4, MM_H - 4)]:
        d.ellipse(box(x - 1.6, y - 1.6, x + 1.6, y + 1.6), fill=(120, 122, 124), outline=(20, 20, 20), width=3)
        d.line([px(x - 1.1, y), px(x + 1.1, y)], fill=(30, 30, 30), width=5)
    # fader slots with their scales and labels
    top, bottom = SLOT_Y + 1.7, SLOT_Y + TRAVEL - 1.7
    for i, x in enumerate(BANDS_LEFT + list(LEVEL_X) + BANDS_RIGHT):
        cx = x + SLOT_W / 2
        d.rounded_rectangle(box(x, SLOT_Y, x + SLOT_W, SLOT_Y + TRAVEL), radius=round(0.8 * SX),
                            fill=(8, 8, 9), outline=(90, 92, 95), width=2)
        is_level = x in LEVEL_X
        for k in range(7):  # -15 .. +15 dB in 5 dB steps, or 0 .. 10 for levels
            y = bottom - k / 6 * (bottom - top)
            long = k in (0, 3, 6)
            d.line([px(cx - 3.0, y), px(cx - (1.6 if long else 2.1), y)], fill=(190, 190, 186), width=3)
            d.line([px(cx + (1.6 if long else 2.1), y), px(cx + 3.0, y)], fill=(190, 190, 186), width=3)
        if is_level:
            label = "LEVEL"
        else:
            band = 10 - i if i < 10 else i - 11
            label = FREQS[band - 1]
        text_centred(d, cx, 50.4, label, 2.2, (214, 212, 205))
    for x in (24.2 + 0.8 - 4.5, 224.2 + 0.8 - 4.5):
        for k, t in ((0, "+15"), (3, "0"), (6, "-15")):
            y = bottom - (6 - k) / 6 * (bottom - top)
            text_centred(d, x, y, t, 1.6, (160, 160, 156), bold=False)
    text_centred(d, 73.0, 6.0, "LEFT", 2.6, (214, 212, 205))
    text_centred(d, 273.0, 6.0, "RIGHT", 2.6, (214, 212, 205))
    # logo
    text_centred(d, 173.951, 9.0, "ZEL", 6.5, (201, 164, 80))
    text_centred(d, 173.951, 17.0, "MRQ-R93", 4.4, (226, 224, 218))
    text_centred(d, 173.951, 21.6, "OCTAVE EQUALIZER", 1.7, (150, 150, 146), bold=False)
    # LED holes
    for x, t in ((148.5, "OVL L"), (199.5, "OVL R")):
        d.ellipse(box(x - 2.6, 14.0 - 2.6, x + 2.6, 14.0 + 2.6), fill=(14, 14, 15), outline=(110, 112, 115), width=4)
        d.ellipse(box(x - 1.7, 14.0 - 1.7, x + 1.7, 14.0 + 1.7), fill=(58, 18, 14))
        text_centred(d, x, 20.0, t, 1.9, (190, 190, 186))
    # equalizer button recesses
    for x, t in ((144.0, "EQ L"), (195.0, "EQ R")):
        d.rounded_rectangle(box(x - 0.5, 34.3 - 0.5, x + 9.5, 34.3 + 5.9), radius=round(0.6 * SX),
                            fill=(16, 16, 17), outline=(85, 87, 90), width=3)
        text_centred(d, x + 4.5, 31.6, t, 1.9, (190, 190, 186))
    # power switch
    d.rounded_rectangle(box(166.565 - 1.0, 47.466 - 0.9, 166.565 + 4.685 + 1.0, 47.466 + 2.45 + 0.9),
                        radius=round(1.0 * SX), fill=(16, 16, 17), outline=(85, 87, 90), width=3)
    text_centred(d, 168.9075, 44.6, "POWER", 1.9, (190, 190, 186))
    return img


def button(on):
    w, h = 113, 96
    img = Image.new("RGB", (w, h), (16, 16, 17))
    d = ImageDraw.Draw(img)
    # the cap spans rows 16 .. 77 (1.4 mm margin above, 1.7 below at 11.3 px/mm)
    face = (200, 198, 190) if on else (92, 92, 90)
    d.rounded_rectangle([6, 16, w - 7, 77], radius=8, fill=face, outline=(30, 30, 30), width=2)
    d.rounded_rectangle([10, 19, w - 11, 30], radius=5, fill=tuple(min(255, c + 25) for c in face))
    lamp = (255, 176, 64) if on else (60, 40, 20)
    d.ellipse([w // 2 - 7, 46, w // 2 + 7, 60], fill=lamp, outline=(20, 20, 20), width=2)
    return img


def switch(on):
    w, h = 71, 46
    img = Image.new("RGB", (w, h), (16, 16, 17))
    d = ImageDraw.Draw(img)
    d.rounded_rectangle([4, 8, w - 5, h - 9], radius=12, fill=(60, 62, 64), outline=(20, 20, 20), width=2)
    knob_x = w - 24 if on else 8
    d.rounded_rectangle([knob_x, 11, knob_x + 16, h - 12], radius=7, fill=(225, 223, 216) if on else (130, 130, 126))
    if on:
        d.ellipse([10, 19, 18, 27], fill=(120, 255, 120))
    return img


def led(colour):
    n = 102
    img = Image.new("RGBA", (n, n), (0, 0, 0, 0))
    c = n / 2
    for r in range(n // 2, 0, -1):
        t = r / (n / 2)
        glow = int(255 * (1 - t) ** 1.6)
        core = r < n * 0.2
        rgb = (255, 240, 220) if r < n * 0.08 else colour
        a = 255 if core else glow
        ImageDraw.Draw(img).ellipse([c - r, c - r, c + r, c + r], fill=rgb + (a,))
    return img.filter(ImageFilter.GaussianBlur(1.2))


def main(out):
    out = Path(out)
    out.mkdir(parents=True, exist_ok=True)
    panel().save(out / "bg.png", optimize=True)
    button(False).save(out / "bypass-off.png", optimize=True)
    button(True).save(out / "bypass-on.png", optimize=True)
    switch(True).save(out / "link-on.png", optimize=True)
    switch(False).save(out / "link-off.png", optimize=True)
    led((255, 48, 30)).save(out / "led-l.png", optimize=True)
    led((255, 48, 30)).save(out / "led-r.png", optimize=True)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "data")
