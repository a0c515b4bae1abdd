#!/usr/bin/python3
"""Plots the ten band curves of the channel's corrector at full boost and
full cut, from our own model: the corrector section on the block engine,
linearised and turned into its modal model (zel-m12-response curves), at a
96 kHz internal rate, with the 8 kHz and 16 kHz bands also at 48 kHz.
Writes docs/channel-bands.png.

  /usr/bin/python3 tools/m12/plot_bands.py [--tool build/tools/zel-m12-response] [output.png]
"""
import argparse
import os
import subprocess
from collections import defaultdict

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
CENTRES = [31.5, 63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000]


def read_curves(tool):
    text = subprocess.run([tool, "curves", "96000", "48000"], check=True, capture_output=True, text=True).stdout
    curves = defaultdict(lambda: ([], []))
    for line in text.splitlines():
        fs, band, fader, f, g = line.split()
        key = (float(fs), int(band), float(fader))
        curves[key][0].append(float(f))
        curves[key][1].append(float(g))
    return curves


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", default=os.path.join(ROOT, "build", "tools", "zel-m12-response"))
    ap.add_argument("output", nargs="?", default=os.path.join(ROOT, "docs", "channel-bands.png"))
    args = ap.parse_args()
    curves = read_curves(args.tool)

    fig, ax = plt.subplots(figsize=(10, 5.2), dpi=110)
    colours = plt.cm.viridis([i / 9 for i in range(10)])
    for (fs, k, x), (f, g) in sorted(curves.items()):
        if fs == 96000.0:
            ax.semilogx(f, g, color=colours[k], lw=1.4, label=f"{CENTRES[k]:g} Hz" if x > 0.5 else "_")
        elif k >= 8:
            ax.semilogx(f, g, color=colours[k], lw=1.0, ls="--",
                        label="8k, 16k at 48 kHz" if (k == 8 and x > 0.5) else "_")
    for c in CENTRES:
        ax.axvline(c, color="0.85", lw=0.6, zorder=0)
    ax.axhline(0, color="0.5", lw=0.8)
    ax.set_xlim(20, 20000)
    ax.set_ylim(-17, 17)
    ax.set_yticks(range(-15, 16, 5))
    ax.set_xlabel("frequency (Hz)")
    ax.set_ylabel("corrector gain, eq_out / rx_out (dB)")
    ax.set_title("Corrector, modal model at a 96 kHz internal rate: each band at full boost and cut, others flat")
    ax.grid(True, which="major", color="0.9", lw=0.5)
    ax.legend(ncol=4, fontsize=7, loc="lower left", frameon=False)
    fig.tight_layout()
    fig.savefig(args.output)


if __name__ == "__main__":
    main()
