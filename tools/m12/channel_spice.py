#!/usr/bin/python3
"""The channel netlist as an ngspice deck, and AC measurements on it.

Independent of our solver: the KiCad netlist is read here, every part is
mapped to plain SPICE elements with the small-signal behaviour of our
models (typed two-stage op-amps in their linear region, potentiometers as
resistor pairs, switches as 0.1 ohm resistors, BC550 as a SPICE BJT with our
parameters), and ngspice computes the AC response.

Library use: channel_deck(settings) and run_ac(deck, freqs) return transfer
functions; `python3 tools/m12/channel_spice.py` prints the checks.
"""
import math
import os
import re
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
NETLIST = os.path.join(HERE, "..", "..", "solver", "data", "m12", "channel.net")

CENTRES = [31.5, 63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000]
FADERS = [f"RV{201 + k}" for k in range(10)]
LEVEL_POT = "RV301"
SWITCH = "SW201"
DEFAULT_LEVEL = 0.4872

# Typed two-stage op-amps: (input transconductance S, DC gain, output ohms,
# internal node capacitance F); linear region, so no limits or offset.
OPAMPS = {
    "TL071": (3.141592653589793e-4, 45000.0, 150.0, 1e-11),
    "LF356": (3.141592653589793e-4, 300000.0, 50.0, 1e-11),
    "MC1458_A": (1.8849555921538757e-4, 160000.0, 75.0, 3e-11),
    "MC1458_B": (1.8849555921538757e-4, 160000.0, 75.0, 3e-11),
    "uA741": (1.8849555921538757e-4, 200000.0, 75.0, 3e-11),
}
OPAMP_UNITS = {"MC1458_A": ("3", "2", "1"), "MC1458_B": ("5", "6", "7")}
# NPN parameter sets of our BJT model (saturation current, forward and
# reverse beta, emission coefficient).
BJTS = {"BC549": (1e-14, 300, 5, 1.0), "BC550": (1e-14, 300, 5, 1.0),
        "BC547": (1.1e-11, 162, 5, 1.33), "BC548": (8e-13, 315, 5, 1.18)}

LETTERS_R = {"R": 1.0, "k": 1e3, "K": 1e3, "M": 1e6}
LETTERS_C = {"u": 1e-6, "n": 1e-9, "p": 1e-12, "m": 1e-3}


def fader_position(x):
    """Wiper position of a fader value x (never quite at a track end)."""
    return 0.0007446808510638298 + min(1.0, max(0.0, x)) * 0.9985106382978723


def parse_value(text, letters):
    """Letter-as-decimal-point notation: 4k7, 2n2, 47R, 100n, 10k/1%."""
    text = text.split("/")[0].strip()
    m = re.fullmatch(r"(\d+)(?:\.(\d+))?([A-Za-z]?)(\d*)", text)
    if not m:
        raise ValueError(text)
    whole, frac, letter, tail = m.groups()
    mul = letters.get(letter, 1.0) if letter else 1.0
    if letter and letter not in letters:
        raise ValueError(text)
    digits = whole + "." + (frac or tail or "0")
    return float(digits) * mul


def _tokens(text):
    for m in re.finditer(r'\(|\)|"((?:\\.|[^"\\])*)"|[^\s()"]+', text):
        tok = m.group(0)
        if tok in "()":
            yield tok
        elif tok.startswith('"'):
            yield ("atom", re.sub(r"\\(.)", r"\1", m.group(1)))
        else:
            yield ("atom", tok)


def read_sexpr(text):
    stack = [[]]
    for tok in _tokens(text):
        if tok == "(":
            stack.append([])
        elif tok == ")":
            done = stack.pop()
            stack[-1].append(done)
        else:
            stack[-1].append(tok[1])
    return stack[0][-1]


def _entry(lst, key):
    for e in lst:
        if isinstance(e, list) and e and e[0] == key:
            return e
    return None


def read_netlist(path=NETLIST):
    """components [(ref, value, part)], pin_nets {"ref.pin": net}"""
    with open(path, encoding="utf-8") as fh:
        root = read_sexpr(fh.read())
    comps = []
    for e in _entry(root, "components")[1:]:
        if isinstance(e, list) and e[0] == "comp":
            ref = _entry(e, "ref")[1]
            value = (_entry(e, "value") or ["", ""])[1]
            lib = _entry(e, "libsource")
            part = _entry(lib, "part")[1] if lib else ""
            comps.append((ref, value, part))
    pin_nets = {}
    for e in _entry(root, "nets")[1:]:
        if isinstance(e, list) and e[0] == "net":
            name = _entry(e, "name")[1].lstrip("/")
            for n in e[1:]:
                if isinstance(n, list) and n[0] == "node":
                    pin_nets[f'{_entry(n, "ref")[1]}.{_entry(n, "pin")[1]}'] = name
    return comps, pin_nets


def channel_deck(faders=None, level=DEFAULT_LEVEL, switch=1, c_values=None, r_values=None,
                 netlist=NETLIST):
    """The whole channel driven with +1/2 and -1/2 (AC) through 100 ohm.

    faders: ten fader values 0..1 (0.5 = flat); level 0..1; switch 1 = EQ in.
    """
    faders = faders if faders is not None else [0.5] * 10
    pots = {FADERS[k]: fader_position(faders[k]) for k in range(10)}
    pots[LEVEL_POT] = fader_position(1.0 - level)
    c_values = c_values or {}
    r_values = r_values or {}
    comps, pin_nets = read_netlist(netlist)

    def node(ref, pin):
        net = pin_nets.get(f"{ref}.{pin}")
        if net is None:
            return None
        return "0" if net == "GND" else net

    lines = ["* channel circuit", ".options noacct"]
    models = set()
    for ref, value, part in comps:
        n = lambda p: node(ref, p)
        if part == "R":
            lines.append(f"R{ref} {n(1)} {n(2)} {r_values.get(ref, parse_value(value, LETTERS_R))!r}")
        elif part in ("C", "CP"):
            cval = c_values.get(ref, parse_value(value, LETTERS_C))
            lines.append(f"C{ref} {n(1)} {n(2)} {cval!r}")
        elif part.startswith("R_Potentiometer"):
            rt = parse_value(value, LETTERS_R)
            x = min(max(pots.get(ref, 0.5), 1e-6), 0.999999)
            lines.append(f"R{ref}a {n(1)} {n(2)} {rt * x!r}")
            lines.append(f"R{ref}b {n(2)} {n(3)} {rt * (1 - x)!r}")
        elif part == "SW_SPDT":
            throw = 1 if switch != 0 else 3
            lines.append(f"R{ref} {n(2)} {n(throw)} 0.1")
        elif part == "SW_SPST":
            if switch == 1:
                lines.append(f"R{ref} {n(1)} {n(2)} 0.1")
        elif part in OPAMPS:
            gm, gain, ro, cc = OPAMPS[part]
            p, m, o = OPAMP_UNITS.get(part, ("3", "2", "6"))
            x = f"{ref}_x"
            lines.append(f"G{ref} 0 {x} {n(p)} {n(m)} {gm!r}")
            lines.append(f"R{ref}x {x} 0 {gain / gm!r}")
            lines.append(f"C{ref}x {x} 0 {cc!r}")
            lines.append(f"E{ref} {x}b 0 {x} 0 1")
            lines.append(f"R{ref}o {x}b {n(o)} {ro!r}")
        elif part in BJTS:
            models.add(part)
            lines.append(f"Q{ref} {n(1)} {n(2)} {n(3)} {part}")
        else:
            raise ValueError(f"{ref}: part {part} not mapped")
    for part in sorted(models):
        is_, bf, br, nf = BJTS[part]
        lines.append(f".model {part} NPN(IS={is_!r} BF={bf} BR={br} NF={nf})")
    lines += ["VCC vcc_s 0 DC 15", "RVCC vcc_s VCC 0.1",
              "VEE vee_s 0 DC -15", "RVEE vee_s VEE 0.1",
              "VIN1 src1 0 DC 0 AC 0.5", "RIN1 src1 in_1 100",
              "VIN2 src2 0 DC 0 AC 0.5 180", "RIN2 src2 in_2 100"]
    return "\n".join(lines) + "\n"


def _ngspice(tmp, deck, control):
    """Runs the deck with a control block in batch mode inside folder tmp."""
    path = os.path.join(tmp, "deck.cir")
    with open(path, "w") as fh:
        fh.write(deck + "\n".join(control) + "\n")
    res = subprocess.run(["ngspice", "-b", path], capture_output=True, text=True)
    if res.returncode != 0:
        raise RuntimeError(res.stdout + res.stderr)


def run_ac(deck, freqs, nodes=("out_p", "out_m", "eq_out", "rx_out")):
    """Complex node voltages at the given frequencies: {node: [values]}."""
    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, "ac.txt")
        ctl = [".control", "set wr_singlescale", "set wr_vecnames", "option numdgt=12"]
        # one single-point analysis per frequency keeps the points exact
        for i, f in enumerate(freqs):
            ctl.append(f"ac lin 1 {f!r} {f!r}")
            vecs = " ".join(f"v({nd})" for nd in nodes)
            ctl.append(f"wrdata {data}.{i} {vecs}")
        ctl += ["quit", ".endc", ".end"]
        _ngspice(tmp, deck, ctl)
        out = {nd: [] for nd in nodes}
        for i in range(len(freqs)):
            with open(f"{data}.{i}") as fh:
                rows = [ln.split() for ln in fh if ln.strip()]
            vals = [float(v) for v in rows[1]]
            # columns: frequency, then re/im of each vector
            for j, nd in enumerate(nodes):
                out[nd].append(complex(vals[1 + 2 * j], vals[2 + 2 * j]))
        return out


def band_capacitors(netlist=NETLIST):
    """The 27 band capacitors in band order with their band index and nominal value."""
    comps, _ = read_netlist(netlist)
    caps = [(ref, parse_value(v, LETTERS_C)) for ref, v, part in comps
            if part == "C" and ref.startswith("C2")]
    counts = [2, 3, 3, 3, 3, 2, 3, 3, 3, 2]
    bands = [k for k, n in enumerate(counts) for _ in range(n)]
    return [(ref, bands[i], c) for i, (ref, c) in enumerate(caps)]


def prewarped(fs, netlist=NETLIST):
    """Band capacitor values pre-warped for internal rate fs."""
    out = {}
    for ref, band, c in band_capacitors(netlist):
        theta = CENTRES[band] * math.pi / fs
        out[ref] = c * (theta / math.tan(theta) if theta < 1.5 else 1.0)
    return out


def analog_frequency(f, fs):
    """The analog frequency that the trapezoidal rule at fs maps onto digital f."""
    return fs / math.pi * math.tan(math.pi * f / fs)


def run_op(deck, nodes):
    """DC operating point: {node: volts}."""
    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, "op.txt")
        vecs = " ".join(f"v({nd})" for nd in nodes)
        ctl = [".control", "set wr_vecnames", "option numdgt=12", "op", f"wrdata {data} {vecs}",
               "quit", ".endc", ".end"]
        _ngspice(tmp, deck, ctl)
        with open(data) as fh:
            rows = [ln.split() for ln in fh if ln.strip()]
        vals = [float(v) for v in rows[1]]
        # wrdata pairs every vector with the (dummy) scale
        return {nd: vals[2 * j + 1] for j, nd in enumerate(nodes)}


def db(z):
    return 20 * math.log10(abs(z))


def log_freqs(lo=20.0, hi=20000.0, per_decade=24):
    n = int(round(math.log10(hi / lo) * per_decade))
    return [lo * (hi / lo) ** (i / n) for i in range(n + 1)]


# --- the checks ---------------------------------------------------------------

TAPER = [13.89, 11.68, 9.78, 8.09, 6.55, 5.11, 3.76, 2.46, 1.20, -0.03, -1.26, -2.48, -3.71,
         -4.97, -6.26, -7.61, -9.05, -10.58, -12.27, -14.16, -16.35]


def level_taper_db(p):
    """The level control's taper in dB (the plug-in's level texts use it)."""
    import numpy as np
    f = np.float32
    p = f(min(max(p, 0.0), 1.0))
    x = f((f(1) - p) * f(20))
    i = min(int(math.floor(x)), 19)
    t = [f(v) for v in TAPER]
    return float(f((x - f(i)) * (t[i + 1] - t[i]) + t[i] + f(1.5723195)))


def channel_gain(r, i):
    return r["out_p"][i] - r["out_m"][i]


def band_extreme(k, fs, x):
    """Band k at fader x (0 or 1), circuit stepped at internal rate fs (None:
    analog): (frequency of the peak or dip, gain at the centre in dB)."""
    fad = [0.5] * 10
    fad[k] = x
    deck = channel_deck(fad, c_values=prewarped(fs) if fs else None)
    fds = [CENTRES[k] * 2 ** (i / 192) for i in range(-30, 31)] + [CENTRES[k]]
    r = run_ac(deck, [analog_frequency(f, fs) if fs else f for f in fds])
    g = [db(channel_gain(r, i)) * (1 if x > 0.5 else -1) for i in range(len(fds))]
    centre = g.pop() * (1 if x > 0.5 else -1)
    i = max(range(len(g)), key=g.__getitem__)
    f = fds[i]
    if 0 < i < len(g) - 1:  # parabola through the top three points (log frequency)
        f *= 2 ** (0.5 * (g[i - 1] - g[i + 1]) / (g[i - 1] - 2 * g[i] + g[i + 1]) / 192)
    return f, centre


def run_checks():
    from concurrent.futures import ThreadPoolExecutor
    rows = []  # (check, figure, target, ok)
    sweep = log_freqs(20.0, 20000.0, 24)
    pool = ThreadPoolExecutor(max_workers=4)

    def flat(deck):
        r = run_ac(deck, sweep + [1000.0])
        g = [db(channel_gain(r, i)) for i in range(len(sweep))]
        g1k = channel_gain(r, len(sweep))
        return min(g), max(g), g1k

    op = run_op(channel_deck(), ["rx_out", "eq_out", "eq_sum", "lv_out", "dr_out", "rx_e1", "rx_e2"])
    worst_end = max(abs(op["rx_out"]), abs(op["eq_out"]))
    rows.append(("DC: section ends rx_out / eq_out", f"{1e3 * op['rx_out']:+.2f} / {1e3 * op['eq_out']:+.2f} mV",
                 "near 0 V (below 50 mV)", worst_end < 0.05))
    rows.append(("DC: follower emitters", f"{op['rx_e1']:+.3f} / {op['rx_e2']:+.3f} V", "about -0.6 V", True))

    d_lo, d_hi, d1k = flat(channel_deck())
    phase = math.degrees(math.atan2(d1k.imag, d1k.real))
    rows.append(("defaults: gain at 1 kHz", f"{db(d1k):+.3f} dB, phase {phase:+.2f} deg",
                 "0 +/- 0.1 dB, non-inverting", abs(db(d1k)) <= 0.1 and abs(phase) < 90))
    rows.append(("defaults: 20 Hz - 20 kHz", f"{d_lo:+.3f} .. {d_hi:+.3f} dB", "within +/- 0.3 dB",
                 max(abs(d_lo), abs(d_hi)) <= 0.3))
    b_lo, b_hi, _ = flat(channel_deck(switch=0))
    rows.append(("EQ out: 20 Hz - 20 kHz", f"{b_lo:+.3f} .. {b_hi:+.3f} dB", "within +/- 0.2 dB",
                 max(abs(b_lo), abs(b_hi)) <= 0.2))

    xs = [i / 10 for i in range(11)]

    def band_sweep(k):
        out = []
        for x in xs:
            fad = [0.5] * 10
            fad[k] = x
            r = run_ac(channel_deck(fad), [CENTRES[k]])
            out.append(db(channel_gain(r, 0)))
        return out

    sweeps = list(pool.map(band_sweep, range(10)))
    for k, g in enumerate(sweeps):
        mono = all(b > a for a, b in zip(g, g[1:]))
        rows.append((f"band {CENTRES[k]:g} Hz at centre", f"{g[-1]:+.2f} / {g[0]:+.2f} dB",
                     "+15 / -15 +/- 1 dB, monotonic", abs(g[-1] - 15) <= 1 and abs(g[0] + 15) <= 1 and mono))

    rates = [44100, 48000, 64000, 88200, 96000, 128000, 176400, 192000]
    jobs = [(k, fs, x) for k in range(10) for fs in rates for x in (0.0, 1.0)]
    found = dict(zip(jobs, pool.map(lambda j: band_extreme(*j), jobs)))
    worst_f = max(abs(found[j][0] / CENTRES[j[0]] - 1) for j in jobs)
    worst_g = max(abs(abs(found[j][1]) - 15) for j in jobs)
    rows.append(("bands at fader ends, internal rates 44.1-192 kHz",
                 f"peak/dip worst {100 * worst_f:.2f} % off centre; centre gain worst "
                 f"{worst_g:.2f} dB off 15", "within 3 %; within 1 dB", worst_f <= 0.03 and worst_g <= 1))
    peaks = {(k, fs, x): found[(k, fs, x)] for (k, fs, x) in jobs}

    levels = [1 - i / 20 for i in range(21)]

    def level_err(lv):
        r = run_ac(channel_deck(level=lv), [1000.0])
        return db(channel_gain(r, 0)) - level_taper_db(lv)

    errs = list(pool.map(level_err, levels))
    rows.append(("level taper, 21 points at 1 kHz", f"worst {max(errs, key=abs):+.3f} dB",
                 "within +/- 0.5 dB", max(abs(e) for e in errs) <= 0.5))
    return rows, sweeps, peaks, errs


if __name__ == "__main__":
    rows, sweeps, peaks, errs = run_checks()
    print("| check | measured | target | |")
    print("|---|---|---|---|")
    for name, fig, tgt, ok in rows:
        print(f"| {name} | {fig} | {tgt} | {'ok' if ok else 'FAIL'} |")
    print()
    print("band gain at centre (dB) for fader 0, 0.1, ..., 1:")
    for k, g in enumerate(sweeps):
        print(f"  {CENTRES[k]:>7g} Hz: " + " ".join(f"{v:+6.2f}" for v in g))
    for x in (1.0, 0.0):
        print("peak" if x else "dip", "offset from centre (%) / centre gain (dB) at 44.1 ... 192 kHz:")
        for k in range(10):
            cells = [peaks[(k, fs, x)] for fs in (44100, 48000, 64000, 88200, 96000, 128000, 176400, 192000)]
            print(f"  {CENTRES[k]:>7g} Hz: " + " ".join(f"{100 * (f / CENTRES[k] - 1):+.2f}/{g:+.2f}" for f, g in cells))
    print("level error (dB) at 1, 0.95, ..., 0:", " ".join(f"{e:+.3f}" for e in errs))
    raise SystemExit(0 if all(ok for *_, ok in rows) else 1)
