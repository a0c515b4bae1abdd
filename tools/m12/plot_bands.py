#!/usr/bin/python3
"""Plots the ten band curves of the channel at full boost and full cut
(ngspice AC of solver/data/m12/channel.net), into docs/channel-bands.png.

  /usr/bin/python3 tools/m12/plot_bands.py [output.png]
"""
import os
import sys
from concurrent.futures import ThreadPoolExecutor

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import channel_spice as cs  # noqa: E402

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "channel-bands.png")


def curve(args):
    k, x, fs = args
    fad = [0.5] * 10
    if k is not None:
        fad[k] = x
    deck = cs.channel_deck(fad, c_values=cs.prewarped(fs) if fs else None)
    top = min(20000.0, 0.49 * fs) if fs else 20000.0
    freqs = cs.log_freqs(20.0, top, 48)
    r = cs.run_ac(deck, [cs.analog_frequency(f, fs) if fs else f for f in freqs])
    return freqs, [cs.db(cs.channel_gain(r, i)) for i in range(len(freqs))]


def main(path):
    jobs = [(k, x, None) for k in range(10) for x in (1.0, 0.0)] + [(k, 1.0, 48000.0) for k in (8, 9)]
    with ThreadPoolExecutor(4) as pool:
        curves = list(pool.map(curve, jobs))
    fig, ax = plt.subplots(figsize=(10, 5.2), dpi=110)
    colours = plt.cm.viridis([i / 9 for i in range(10)])
    for (k, x, fs), (f, g) in zip(jobs, curves):
        if fs:
            ax.semilogx(f, g, color=colours[k], lw=1.0, ls="--",
                        label=f"{cs.CENTRES[k]:g} Hz, stepped at 48 kHz" if k == 8 else "_")
        else:
            ax.semilogx(f, g, color=colours[k], lw=1.4, label=f"{cs.CENTRES[k]:g} Hz" if x > 0.5 else "_")
    for c in cs.CENTRES:
        ax.axvline(c, color="0.85", lw=0.6, zorder=0)
    ax.axhline(0, color="0.5", lw=0.8)
    ax.set_xlim(20, 20000)
    ax.set_ylim(-17, 17)
    ax.set_yticks(range(-15, 16, 5))
    ax.set_xlabel("frequency (Hz)")
    ax.set_ylabel("channel gain (dB)")
    ax.set_title("Channel circuit: each band at full boost and full cut, others flat, level 0.4872")
    ax.grid(True, which="major", color="0.9", lw=0.5)
    ax.legend(ncol=4, fontsize=7, loc="lower left", frameon=False)
    fig.tight_layout()
    fig.savefig(path)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else OUT)
