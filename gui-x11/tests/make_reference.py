#!/usr/bin/python3
"""Writes the reference data of the GUI kit's tests into data/:

- lanczos_<w>x<h>_to_<W>x<H>.txt: the test picture resampled with the
  three-lobe Lanczos filter, computed independently in float64 with numpy
  (separable, vertical pass first, support widened by the shrink ratio,
  weights normalised, output rounded half away from zero and clamped);
- png_*.png: small PNGs of several colour types and depths whose pixels
  follow test_pixel() below.

Run with Debian's /usr/bin/python3 (numpy) from this directory.
"""
import struct
import zlib

import numpy as np


def test_pixel(x, y, c):
    """The test picture's channel c at (x, y); the C++ test computes the same."""
    return ((x * 37 + y * 91 + c * 53) ^ ((x * y * 7) & 0xFF)) & 0xFF


def picture(w, h):
    return np.array([[[test_pixel(x, y, c) for c in range(4)] for x in range(w)] for y in range(h)], dtype=np.float64)


def lanczos3(x):
    x = np.asarray(x, dtype=np.float64)
    return np.where(np.abs(x) < 3.0, np.sinc(x) * np.sinc(x / 3.0), 0.0)


def weights(n_in, n_out):
    """Matrix (n_out × n_in) of one axis."""
    ratio = n_in / n_out
    sratio = max(ratio, 1.0)
    support = 3.0 * sratio
    m = np.zeros((n_out, n_in))
    for o in range(n_out):
        centre = (o + 0.5) * ratio
        lo = min(max(int(np.floor(centre - support)), 0), n_in - 1)
        hi = min(max(int(np.ceil(centre + support)), lo + 1), n_in)
        i = np.arange(lo, hi)
        w = lanczos3((i - (centre - 0.5)) / sratio)
        m[o, lo:hi] = w / w.sum()
    return m


def resize(img, w, h):
    v = np.einsum('oy,yxc->oxc', weights(img.shape[0], h), img)
    out = np.einsum('ox,yxc->yoc', weights(img.shape[1], w), v)
    out = np.clip(out, 0.0, 255.0)
    return np.floor(out + 0.5).astype(int)  # half away from zero, all values >= 0


def write_png(path, w, h, colour_type, depth, rows, palette=None, trns=None):
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b''.join(b'\x00' + r for r in rows)
    data = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, depth, colour_type, 0, 0, 0))
    if palette is not None:
        data += chunk(b'PLTE', palette)
    if trns is not None:
        data += chunk(b'tRNS', trns)
    data += chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b'')
    with open(path, 'wb') as f:
        f.write(data)


def main():
    src_w, src_h = 23, 17
    img = picture(src_w, src_h)
    for w, h in [(9, 7), (40, 30), (23, 5), (7, 17)]:
        out = resize(img, w, h)
        with open(f'data/lanczos_{src_w}x{src_h}_to_{w}x{h}.txt', 'w') as f:
            f.write(' '.join(str(v) for v in out.reshape(-1)) + '\n')

    w, h = 5, 3
    px = lambda x, y, c: test_pixel(x, y, c)
    write_png('data/png_gray8.png', w, h, 0, 8, [bytes(px(x, y, 0) for x in range(w)) for y in range(h)])
    write_png('data/png_rgb8.png', w, h, 2, 8,
              [bytes(px(x, y, c) for x in range(w) for c in range(3)) for y in range(h)])
    write_png('data/png_rgba8.png', w, h, 6, 8,
              [bytes(px(x, y, c) for x in range(w) for c in range(4)) for y in range(h)])
    write_png('data/png_graya8.png', w, h, 4, 8,
              [bytes(v for x in range(w) for v in (px(x, y, 0), px(x, y, 3))) for y in range(h)])
    # 16 bits: the high byte is the test pixel, the low byte equals it too (v·257).
    write_png('data/png_rgb16.png', w, h, 2, 16,
              [b''.join(struct.pack('>H', px(x, y, c) * 257) for x in range(w) for c in range(3)) for y in range(h)])
    # Palette of four colours with alpha; pixel index (x + y) % 4.
    palette = bytes(px(i, 9, c) for i in range(4) for c in range(3))
    trns = bytes(px(i, 9, 3) for i in range(4))
    write_png('data/png_palette.png', w, h, 3, 8, [bytes((x + y) % 4 for x in range(w)) for y in range(h)],
              palette, trns)


if __name__ == '__main__':
    main()
