#!/usr/bin/python3
"""Reference half-band taps from numpy's own Kaiser window and sinc.

Writes halfband_taps.txt: for each (pairs, beta) a line "pairs beta" and then
the taps at offsets -(2n-1), -(2n-3), ..., -1 (normalised so the odd taps of
the whole filter sum to 0.5), one per line, 17 significant digits.
Run with Debian's /usr/bin/python3 (numpy installed) from this folder.
"""
import numpy as np

CASES = [(15, 8.0), (6, 8.0), (3, 5.0)]

with open("halfband_taps.txt", "w") as out:
    for n, beta in CASES:
        m = np.arange(-(2 * n - 1), 2 * n, 1)            # all offsets but the ends
        window = np.kaiser(4 * n + 1, beta)[1:-1]          # spans -2n..2n, ends dropped
        ideal = 0.5 * np.sinc(m / 2.0)
        odd = (m % 2) != 0
        taps = (ideal * window)[odd]
        taps *= 0.5 / taps.sum()
        out.write(f"{n} {beta}\n")
        for t in taps[:n]:
            out.write(f"{t:.17g}\n")
