#!/usr/bin/env python3
"""Writes the elaboration fixtures and their expected element dumps.

The expected elements are written out by hand, component by component, from
the model rules (values, defaults, formulas), and computed here in Python
with IEEE doubles, independently of the C++ elaborator. Run from anywhere:

    python3 solver/tests/data/elab_golden.py

It rewrites elab_passives.net, elab_devices.net and the elab_*.golden files
next to it. Review the diff of the golden files line by line.
"""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

FOUR_KT = 1.6567788e-20
TWO_Q = 3.204353268e-19
NAN = float("nan")


def letter(multiplier, whole, frac=""):
    """A value in letter notation: multiplier * (I + F / 10^len(F)); 4k7 is letter(1e3, 4, "7")."""
    return multiplier * (whole + (int(frac) / 10 ** len(frac) if frac else 0))


# ---------------------------------------------------------------- netlist ---

def netlist_text(comps):
    """comps: list of (ref, value, part, {pin: net}). Nets are made from the pins."""
    nets = {}
    for ref, _, _, pins in comps:
        for pin, net in pins.items():
            if net is not None:
                nets.setdefault(net, []).append((ref, pin))
    out = ['(export (version "E")', "  (components"]
    for ref, value, part, _ in comps:
        out.append(f'    (comp (ref "{ref}")')
        out.append(f'      (value "{value}")')
        out.append(f'      (libsource (lib "Fixture") (part "{part}") (description "")))')
    out[-1] += ")"
    out.append("  (nets")
    for code, (name, pins) in enumerate(sorted(nets.items()), start=1):
        out.append(f'    (net (code "{code}") (name "/{name}")' if name != "GND"
                   else f'    (net (code "{code}") (name "GND")')
        for ref, pin in pins:
            out.append(f'      (node (ref "{ref}") (pin "{pin}"))')
        out[-1] += ")"
    out[-1] += "))"
    return "\n".join(out) + "\n"


OPAMP_UNITS = {
    "TL074": ["1", "7", "8", "14"], "TL072": ["1", "7"], "TL071": ["6"], "LF356": ["6"],
    "MC1458_A": ["1"], "MC1458_B": ["7"], "uA741": ["6"], "LM301": ["6"], "uA709": ["10"],
}
COIL_NODES = {"L": ["_xl"], "L_Series_R": ["_xl", "_e"], "R_Series_L": ["_xl", "_m"]}


def numbering(comps):
    """GND 0; other nets in byte order; op-amp unit nodes; coil nodes."""
    nets = sorted({n for _, _, _, pins in comps for n in pins.values() if n is not None},
                  key=lambda s: s.encode())
    nodes = {"GND": 0}
    nxt = 1
    for n in nets:
        if n != "GND":
            nodes[n] = nxt
            nxt += 1
    for ref, _, part, pins in comps:
        for o in OPAMP_UNITS.get(part, []):
            if pins.get(o) is not None:
                nodes[f"{ref}_x{o}"] = nxt
                nxt += 1
    for ref, _, part, _ in comps:
        for suffix in COIL_NODES.get(part, []):
            nodes[ref + suffix] = nxt
            nxt += 1
    return nodes


# ------------------------------------------------------------------ draws ---

M64 = (1 << 64) - 1


def symmetric_draw(seed, key):
    h = ((seed * 0x9E3779B97F4A7C15) & M64) ^ 0xCBF29CE484222325
    for b in key.encode():
        h = ((h ^ b) * 0x100000001B3) & M64
    h = ((h ^ (h >> 33)) * 0xFF51AFD7ED558CCD) & M64
    m = (h >> 11) ^ (h >> 44)
    u = float(m) * 2.0 ** -53
    return (u + u) - 1.0


# -------------------------------------------------------------- text form ---

def ff(x):
    if math.isnan(x):
        return "NaN"
    if math.isinf(x):
        return "inf" if x > 0 else "-inf"
    if x == 0:
        return "-0.0" if math.copysign(1.0, x) < 0 else "0.0"
    r = repr(float(x))
    if "e" in r:
        mant, exp = r.split("e")
        return f"{mant}e{int(exp)}"
    return r


def fmt(kind, fields):
    parts = []
    for name, v in fields:
        if isinstance(v, bool):
            s = "true" if v else "false"
        elif isinstance(v, int):
            s = str(v)
        elif isinstance(v, float):
            s = ff(v)
        else:
            s = v  # pre-formatted
        parts.append(f"{name}: {s}")
    return f"{kind} {{ " + ", ".join(parts) + " }"


class Dump:
    def __init__(self, nodes):
        self.nodes = nodes
        self.elements = []
        self.caps = []

    @property
    def lines(self):
        """Elements in creation order, then the capacitors in creation order."""
        return self.elements + self.caps

    def n(self, name):
        return self.nodes[name]

    def add(self, kind, *fields):
        self.elements.append(fmt(kind, [(k, self.n(v) if isinstance(v, str) and k in NODE_FIELDS else v)
                                     for k, v in fields]))

    def R(self, a, b, g):
        self.add("R", ("a", a), ("b", b), ("g", g))

    def Isrc(self, a, b, i):
        self.add("Isrc", ("a", a), ("b", b), ("i", i))

    def Noise(self, a, b, s2):
        self.add("Noise", ("a", a), ("b", b), ("s2", s2), ("x", 0.0))

    def Noise1f(self, a, b, amp2):
        y = "[" + ", ".join(["0.0"] * 6) + "]"
        self.add("Noise1f", ("a", a), ("b", b), ("amp2", amp2), ("dt", 0.0), ("a0", 0.0), ("y", y),
                 ("x", 0.0))

    def Gyr(self, a, b, c, g):
        self.add("Gyr", ("a", a), ("b", b), ("c", c), ("d", "GND"), ("g", g))

    def Diode(self, a, k, is_, n, vz=None):
        self.add("Diode", ("a", a), ("k", k), ("is_", is_), ("n", n),
                 ("vz", "None" if vz is None else f"Some({ff(vz)})"))

    def DiodeRs(self, a, k, is_, n, rs):
        self.add("DiodeRs", ("a", a), ("k", k), ("is_", is_), ("n", n), ("rs", rs))

    def Bjt(self, c, b, e, is_, nf, bf, npn, nq, frozen):
        self.add("Bjt", ("c", c), ("b", b), ("e", e), ("is_", is_), ("nf", nf), ("bf", bf),
                 ("br", 5.0), ("npn", npn), ("nq", nq), ("xc", 0.0), ("xb", 0.0),
                 ("lin", "Some((NaN, NaN))" if frozen else "None"))

    def Pmos(self, d, g, s):
        self.add("Pmos", ("d", d), ("g", g), ("s", s), ("kp", 4.2e-4), ("vt", -1.0),
                 ("lambda", 0.01))

    def Njfet(self, d, g, s, beta, vp, lam, ns, nb):
        self.add("Njfet", ("d", d), ("g", g), ("s", s), ("beta", beta), ("vp", vp),
                 ("lambda", lam), ("ns", ns), ("nb", nb), ("xn", 0.0))

    def OpAmp(self, p, m, o, gain, vmax, gout):
        self.add("OpAmp", ("p", p), ("m", m), ("o", o), ("gain", gain), ("vmax", vmax),
                 ("gout", gout))

    def OpAmp2(self, p, m, x, o, gm, ilim, vmax, gout, voff, vdb, kdb, vn2):
        self.add("OpAmp2", ("p", p), ("m", m), ("x", x), ("o", o), ("gm", gm), ("ilim", ilim),
                 ("vmax", vmax), ("gout", gout), ("voff", voff), ("vdb", vdb), ("kdb", kdb),
                 ("vn2", vn2), ("xn", 0.0), ("inj", 0.0))

    def Cap(self, a, b, c):
        self.caps.append(fmt("CapEntry", [("a", self.n(a)), ("b", self.n(b)), ("c", c)]))


NODE_FIELDS = {"a", "b", "c", "d", "e", "k", "g", "s", "p", "m", "o", "x"}


def write(name, text):
    with open(os.path.join(HERE, name), "w", encoding="utf-8") as f:
        f.write(text)


# --------------------------------------------------------------- passives ---

PASSIVES = [
    ("R1", "10k/1%", "R", {"1": "a", "2": "b"}),
    ("R2", "4k7", "R", {"1": "b", "2": None}),  # pin 2 on no net: left out
    ("R3", "1k", "R_1k", {"1": "b", "2": "GND"}),
    ("RV1", "50k", "R_Potentiometer", {"1": "a", "2": "w", "3": "GND"}),
    ("RV2", "1M", "R_Potentiometer_Trim", {"1": "w", "2": "c", "3": "GND"}),
    ("SW1", "", "SW_SPST", {"1": "b", "2": "c"}),
    ("SW2", "", "SW_SPST", {"1": "c", "2": "d"}),
    ("SW3", "", "SW_SPDT", {"1": "c", "2": "d", "3": "e"}),
    ("SW4", "", "SW_SPDT", {"1": "d", "2": "e", "3": "f"}),
    ("C1", "100n", "C", {"1": "a", "2": "GND"}),
    ("C2", "2u2", "CP", {"1": "b", "2": "c"}),
    ("C3", " 4n7 ", "C", {"1": "e", "2": "f"}),
    ("L1", "10m", "L", {"1": "c", "2": "d"}),
    ("L2", "12mH", "L_Series_R", {"1": "d", "2": "e"}),
    ("L3", "100mH", "R_Series_L", {"1": "e", "2": "f"}),
    ("L4", "0", "L", {"1": "f", "2": "GND"}),
    ("L5", "x", "L_Series_R", {"1": "f", "2": "g"}),
    ("X1", "?", "NotAPart", {"1": "vp", "2": "vn", "3": "in_b"}),  # unknown part: silent
    ("RIN", "1k", "R", {"1": "in_a", "2": "x1"}),
]


def passives(mode, noise=False, tolerance=False):
    """The fixture's parameters are those of make_passive_params in the test."""
    d = Dump(numbering(PASSIVES))
    tol = {"R1": 1.0 + 0.05, "RV1": 1.0 + -0.1, "C1": 1.0 + 0.02} if tolerance else {}
    engine = mode == "engine"
    # R1 10k/1%, flicker 1e-12
    rt = letter(1e3, 10) * tol.get("R1", 1.0)
    d.R("a", "b", 1 / rt)
    if noise:
        d.Noise("a", "b", FOUR_KT / rt)
        d.Noise1f("a", "b", 1e-12)
    d.R("b", "GND", 0.001)  # R3 fixed 1k
    # RV1 50k at 0.25
    rt = letter(1e3, 50) * tol.get("RV1", 1.0)
    r1, r2 = rt * 0.25, rt * (1 - 0.25)
    d.R("a", "w", 1 / r1)
    d.R("w", "GND", 1 / r2)
    if noise:
        d.Noise("a", "w", FOUR_KT / r1)
        d.Noise("w", "GND", FOUR_KT / r2)
    # RV2 1M, position absent: 0.5
    r1, r2 = letter(1e6, 1) * 0.5, letter(1e6, 1) * (1 - 0.5)
    d.R("w", "c", 1 / r1)
    d.R("c", "GND", 1 / r2)
    if noise:
        d.Noise("w", "c", FOUR_KT / r1)
        d.Noise("c", "GND", FOUR_KT / r2)
    d.R("b", "c", 10.0)  # SW1 at 1: closed; SW2 at 2: open
    d.R("d", "c", 10.0)  # SW3 at 1: common (2) to pin 1
    d.R("e", "f", 10.0)  # SW4 absent: common (2) to pin 3
    if engine:
        d.Cap("a", "GND", letter(1e-9, 100) * tol.get("C1", 1.0))
        d.Cap("b", "c", letter(1e-6, 2, "2"))
        d.Cap("e", "f", letter(1e-9, 4, "7"))
    else:
        d.R("b", "c", 1000.0)  # C2 is in dc_shorted_caps
    # L1 10m
    d.Gyr("c", "d", "L1_xl", 0.001)
    if engine:
        d.Cap("L1_xl", "GND", letter(1e-3, 10) * 0.001 * 0.001)
    # L2 12mH: the value name, 0.012 H and 5 ohm
    d.Gyr("L2_e", "d", "L2_xl", 0.001)
    if engine:
        d.Cap("L2_xl", "GND", 0.012 * 0.001 * 0.001)
    d.R("L2_e", "e", 1 / 5.0)
    # L3: defaults 0.1 H, 25 ohm, overridden to 0.05 H and 33 ohm
    d.R("e", "L3_m", 1 / 33.0)
    d.Gyr("L3_m", "f", "L3_xl", 0.001)
    if engine:
        d.Cap("L3_xl", "GND", 0.05 * 0.001 * 0.001)
    # L4 of 0 H: near short, internal node grounded
    d.R("f", "GND", 1000.0)
    d.R("L4_xl", "GND", 1.0)
    # L5: defaults 0.1 H, 25 ohm; L5_e is an extra input, so no series R
    d.Gyr("L5_e", "f", "L5_xl", 0.001)
    if engine:
        d.Cap("L5_xl", "GND", 0.1 * 0.001 * 0.001)
    # RIN 1k
    d.R("in_a", "x1", 1 / letter(1e3, 1))
    if noise:
        d.Noise("in_a", "x1", FOUR_KT / letter(1e3, 1))
    # rails vp +20, vn -20, 0.1 ohm; the third rail net does not exist
    d.R("vp", "GND", 1 / 0.1)
    d.Isrc("vp", "GND", 20.0 / 0.1)
    d.R("vn", "GND", 1 / 0.1)
    d.Isrc("vn", "GND", -20.0 / 0.1)
    # inputs a (in_a) and b (in_b), 100 ohm; DC 1.5 V and -0.5 V
    for net, volts in (("in_a", 1.5), ("in_b", -0.5)):
        d.R(net, "GND", 1 / 100.0)
        if not engine:
            d.Isrc(net, "GND", volts / 100.0)
    # extra inputs x1 (47 ohm), L5_e (default 100 ohm), nowhere (skipped)
    for net, ohms in (("x1", 47.0), ("L5_e", 100.0)):
        d.R(net, "GND", 1 / ohms)
        if not engine:
            d.Isrc(net, "GND", 0.0 / ohms)
    return d.lines


# ---------------------------------------------------------------- devices ---

def pins_opamp(p, m, o):
    return {p[0]: p[1], m[0]: m[1], o[0]: o[1]}


DEVICES = [
    ("D1", "1N914", "D", {"1": "k1", "2": "a1"}),
    ("D91", "1N914", "D", {"1": "k1", "2": "a2"}),   # plain-listed, but the series-Rs name wins
    ("D92", "1N34A", "D", {"1": "k1", "2": "a3"}),   # plain-listed: the value is ignored
    ("D3", "1N34A", "D", {"1": "k1", "2": "a4"}),
    ("D4", "1N4007", "D", {"1": "k1", "2": "a5"}),
    ("D5", "1N4148", "D", {"1": "k1", "2": "a6"}),
    ("D6", "1N914 ", "D", {"1": "k1", "2": "a7"}),   # not the value name: untrimmed
    ("D7", "1N4001", "D", {"1": "k1", "2": None}),   # anode on no net
    ("LED1", "LED_IR", "LED", {"1": "k1", "2": "a1"}),
    ("LED2", "LED_Blue", "LED", {"1": "k1", "2": "a2"}),
    ("LED3", "red", "LED", {"1": "k1", "2": "a3"}),
    ("Z1", "BZX79C11", "D_Zener", {"1": "k1", "2": "a4"}),
    ("Z2", "", "D_Zener", {"1": "k1", "2": "a5"}),
    ("Q1", "BC560C", "BC560", {"1": "c1", "2": "b1", "3": "e1"}),
    ("Q2", "", "BC557", {"1": "c1", "2": "b1", "3": "e1"}),
    ("Q3", "", "BC337", {"1": "c2", "2": "b1", "3": "e1"}),
    ("Q4", "", "Q_NPN_CBE", {"1": "c2", "2": "b1", "3": "e1"}),
    ("Q5", "", "BC550", {"1": "c2", "2": "b1", "3": "e1"}),
    ("Q6", "", "BC547", {"1": "c2", "2": "b1", "3": "e1"}),
    ("Q7", "", "BC548", {"1": "c2", "2": "b1", "3": "GND"}),
    ("Q8", "", "BC549", {"1": "c2", "2": None, "3": "e1"}),  # base on no net
    ("J1", "", "Q_NJFET_DGS", {"1": "c1", "2": "b1", "3": "e1"}),
    ("J2", "", "NJFET_DGS_LowVp", {"1": "c2", "2": "b1", "3": "GND"}),
    # channels 1..3 whole; channel 4 has its drain (11) on no net
    ("UP", "", "PMOS_Array_6", {"7": "vp", "1": "pg", "2": "pg", "3": "pg", "4": "pg",
                                "14": "pd1", "13": "pd2", "12": "pd3"}),
    # quad: unit (10, 9, 8) has its output on no net
    ("UQ", "", "TL074", {"3": "in", "2": "q1", "1": "q1", "5": "in", "6": "q2", "7": "q2",
                         "10": "in", "9": "q3", "12": "in", "13": "q4", "14": "q4"}),
    ("UD", "", "TL072", {"3": "in", "2": "d1", "1": "d1", "5": "in", "6": "d2", "7": "d2"}),
    ("U1", "", "TL071", {"3": "in", "2": "t1", "6": "t1"}),
    ("U2", "", "LF356", {"3": "in", "2": "t2", "6": "t2"}),
    ("U3", "", "MC1458_A", {"3": "in", "2": "t3", "1": "t3"}),
    ("U4", "", "MC1458_B", {"5": "in", "6": "t4", "7": "t4"}),
    ("U5", "", "uA741", {"3": "in", "2": "t5", "6": "t5"}),
    ("U6", "", "LM301", {"3": "in", "2": "t6", "6": "t6", "1": "cc1", "8": "cc8"}),
    ("CC6", "30p", "C", {"1": "cc8", "2": "cc1"}),  # compensation of U6
    ("U7", "", "uA709", {"5": "in", "4": "t7", "10": "t7", "3": "n3", "12": "n12", "9": "n9"}),
    ("RN7", "1k5", "R", {"1": "n3", "2": "t7"}),     # network of U7
    ("CN7", "100p", "C", {"1": "n12", "2": "t7"}),
    ("CN8", "3p3", "CP", {"1": "n9", "2": "GND"}),
    ("U91", "", "TL081", {"3": "in", "2": "s1", "6": "s1"}),  # gain capped at 300
    ("U8", "", "TL081", {"3": "in", "2": "s2", "6": "s2"}),
]

OPAMP_REFS = ["UQ", "UD", "U1", "U2", "U3", "U4", "U5", "U6", "U7", "U91", "U8"]


def devices(mode="engine", two_stage=False, ideal=False, noise=False, frozen=(), gain=45000.0):
    """Parameters as make_device_params in the test: seed 1, diode_rs_spread 0.1,
    rails vp 15 and vn -15, input a 'in', flicker Q2 1e-13 and R-less."""
    d = Dump(numbering(DEVICES))
    engine = mode == "engine"
    seed = 1
    ideal_refs = OPAMP_REFS if ideal else []
    # diodes: a = pin 2, k = pin 1; rs 20 ohm >= 5: (2.5e-9, 1.75)
    for ref, anode in (("D1", "a1"), ("D91", "a2")):
        d.DiodeRs(anode, "k1", (symmetric_draw(seed, ref) * 0.1 + 1.0) * 2.5e-9, 1.75, 20.0)
    d.Diode("a3", "k1", 1e-14, 1.0)   # D92 plain
    d.Diode("a4", "k1", 2e-6, 1.3)    # D3 1N34A
    d.Diode("a5", "k1", 1e-9, 1.9)    # D4 1N4007
    d.Diode("a6", "k1", 2.5e-9, 1.75)  # D5 default
    d.Diode("a7", "k1", 2.5e-9, 1.75)  # D6 default (untrimmed text)
    d.Diode("a1", "k1", 2.7e-16, 2.0)  # LED1
    d.Diode("a2", "k1", 1.2e-27, 2.0)  # LED2
    d.Diode("a3", "k1", 1e-20, 2.0)    # LED3
    d.Diode("a4", "k1", 1e-9, 1.7, 11.221)  # Z1
    d.Diode("a5", "k1", 1e-9, 1.7, 15.7)    # Z2
    nq = TWO_Q if noise else 0.0
    bjts = [("Q1", "c1", "e1", False, 290.0, 1.25e-12, 1.25),
            ("Q2", "c1", "e1", False, 100.0, 1e-14, 1.0),
            ("Q3", "c2", "e1", True, 60.0, 1e-14, 1.0),
            ("Q4", "c2", "e1", True, 100.0, 1e-14, 1.0),
            ("Q5", "c2", "e1", True, 300.0, 1e-14, 1.0),
            ("Q6", "c2", "e1", True, 162.0, 1.1e-11, 1.33),
            ("Q7", "c2", "GND", True, 315.0, 8e-13, 1.18)]
    for ref, c, e, npn, bf, is_, nf in bjts:
        d.Bjt(c, "b1", e, is_, nf, bf, npn, nq, ref in frozen)
        if noise and ref == "Q2":
            d.Noise1f("b1", e, 1e-13)
    nb = FOUR_KT if noise else 0.0
    d.Njfet("c1", "b1", "e1", 0.001, -2.5, 0.02, 1.5 * 0.025852, nb)
    d.Njfet("c2", "b1", "GND", 6.125e-4, 0.11, 0.01, 0.038778, nb)
    for drain in ("pd1", "pd2", "pd3"):
        d.Pmos(drain, "pg", "vp")

    s = min(gain / 200000.0, 1.0)
    two_pi = 2.0 * math.pi

    def draw(ref, o):
        return symmetric_draw(seed, f"{ref}.vio{o}")

    def generic(ref, units):
        for p, m, o in units:
            if not two_stage:
                d.OpAmp(p, m, m, gain, 13.0, 0.01)
                continue
            x = f"{ref}_x{o}"
            c = 0.01 / (2.5e6 * two_pi)
            is_ideal = ref in ideal_refs
            d.OpAmp2(p, m, x, m, 0.01, 1000.0 if is_ideal else c * 1.6e7,
                     1e6 if is_ideal else 13.0, 0.01, draw(ref, o) * 0.005, 0.005, 0.5,
                     1.225e-15 if noise else 0.0)
            d.R(x, "GND", 0.01 / gain)
            if engine:
                d.Cap(x, "GND", c)

    # (p net, m net = output net, output pin)
    generic("UQ", [("in", "q1", "1"), ("in", "q2", "7"), ("in", "q4", "14")])
    generic("UD", [("in", "d1", "1"), ("in", "d2", "7")])

    def typed(ref, out_net, o, gm, gn, ilim, vmax, ro, voff, vn2, cc):
        x = f"{ref}_x{o}"
        is_ideal = ref in ideal_refs
        d.OpAmp2("in", out_net, x, out_net, gm, 1000.0 if is_ideal else ilim,
                 1e6 if is_ideal else vmax, 1 / ro, draw(ref, o) * voff, 1e-4, 0.0,
                 vn2 if noise else 0.0)
        d.R(x, "GND", gm / (gn * s))
        if engine:
            d.Cap(x, "GND", cc)

    typed("U1", "t1", "6", 3.141592653589793e-4, 45000.0, 2.9999999999999997e-5, 13.0, 150.0,
          0.002, 5.29e-16, 1e-11)
    typed("U2", "t2", "6", 3.141592653589793e-4, 300000.0, 1.1999999999999999e-4, 12.5, 50.0,
          0.003, 1.44e-16, 1e-11)
    typed("U3", "t3", "1", 1.8849555921538757e-4, 160000.0, 2.4e-5, 13.0, 75.0, 0.001,
          2.025e-15, 3e-11)
    typed("U4", "t4", "7", 1.8849555921538757e-4, 160000.0, 2.4e-5, 13.0, 75.0, 0.001,
          2.025e-15, 3e-11)
    typed("U5", "t5", "6", 1.8849555921538757e-4, 200000.0, 1.5e-5, 13.0, 75.0, 0.001,
          5.29e-16, 3e-11)
    typed("U6", "t6", "6", 1.8849555921538757e-4, 130000.0, 1.5e-5, 13.0, 75.0, 0.001,
          5.29e-16, letter(1e-12, 30))
    # CC6 is U6's compensation: not elaborated itself.

    # U7: network capacitance CN7 100p; RN7, CN7 and CN8 are members, not elaborated.
    cn = letter(1e-12, 100)
    gm = (0.003 / cn) * two_pi * 3e-11
    x = "U7_x10"
    is_ideal = "U7" in ideal_refs
    d.OpAmp2("in", "t7", x, "t7", gm, 1000.0 if is_ideal else (0.0015 / cn) * 3e-11,
             1e6 if is_ideal else 12.0 - 1.3, 1 / 150, draw("U7", "10") * 0.002, 1e-4, 0.0,
             1e-16 if noise else 0.0)
    d.R(x, "GND", gm / (45000.0 * s))
    d.R("in", "t7", 4e-6)
    if engine:
        d.Cap(x, "GND", 3e-11)

    d.OpAmp("in", "s1", "s1", min(gain, 300.0), 13.0, 1 / 150)  # U91 capped
    d.R("in", "s1", 1 / 350e3)
    d.OpAmp("in", "s2", "s2", gain, 13.0, 1 / 150)  # U8
    d.R("in", "s2", 1 / 350e3)

    # rails: vp; vn is no net of this circuit. Input a ('in'); input b names no net
    d.R("vp", "GND", 1 / 0.1)
    d.Isrc("vp", "GND", 15.0 / 0.1)
    d.R("in", "GND", 1 / 100.0)
    if not engine:
        d.Isrc("in", "GND", 0.0 / 100.0)
    return d.lines


DEVICE_VARIANTS = {
    "single_stage": {},
    "two_stage": {"two_stage": True},
    "ideal": {"two_stage": True, "ideal": True},
    "noise": {"two_stage": True, "noise": True},
    "frozen": {"frozen": ("Q1", "Q6")},
    "low_gain": {"two_stage": True, "gain": 3.0},
    "dc": {"mode": "dc", "two_stage": True},
}


def main():
    write("elab_passives.net", netlist_text(PASSIVES))
    write("elab_devices.net", netlist_text(DEVICES))
    write("elab_passives.engine.golden", "\n".join(passives("engine")) + "\n")
    write("elab_passives.dc.golden", "\n".join(passives("dc")) + "\n")
    write("elab_passives.noise.golden", "\n".join(passives("engine", noise=True)) + "\n")
    write("elab_passives.tolerance.golden", "\n".join(passives("engine", tolerance=True)) + "\n")
    for name, kw in DEVICE_VARIANTS.items():
        write(f"elab_devices.{name}.golden", "\n".join(devices(**kw)) + "\n")


if __name__ == "__main__":
    main()
