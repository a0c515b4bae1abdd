#!/usr/bin/python3
"""Writes the channel circuit as a KiCad S-expression netlist export.

The circuit is described here part by part; the output file
(solver/data/m12/channel.net) is what the solver reads. Run again after a
change:  /usr/bin/python3 tools/m12/make_channel_netlist.py

Sections (each joins the next only at a low-impedance op-amp output):
  input      balanced receiver: emitter followers Q101/Q102, difference
             amplifier U101 (gain 0.52), ends at rx_out
  corrector  ten-band graphic equalizer around the summing amplifier U201,
             equalizer switch SW201, buffer U212, ends at eq_out
  output     level stage U301 with the level potentiometer RV301, inverter
             U302, balanced output out_p / out_m
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "solver", "data", "m12", "channel.net")

# Band centres and the band capacitors in their fixed order: per band the
# gyrator capacitor, for three-capacitor bands a trim capacitor across the
# band's Q resistor, and last the series capacitor.
BANDS = [
    (31.5, ["330n", "330n"]),
    (63, ["150n", "15n", "150n"]),
    (125, ["68n", "15n", "68n"]),
    (250, ["33n", "10n", "47n"]),
    (500, ["10n", "10n", "22n"]),
    (1000, ["10n", "10n"]),
    (2000, ["4n7", "470p", "4n7"]),
    (4000, ["2n2", "330p", "2n2"]),
    (8000, ["1n", "220p", "1n"]),
    (16000, ["680p", "680p"]),
]
# Per band: Q resistor (sets +/-15 dB at the fader ends) and the gyrator's
# ground resistor (sets the centre frequency), E96 values.
BAND_RQ = ["1k69", "1k37", "1k", "1k54", "1k65", "806R", "825R", "845R", "806R", "1k3"]
BAND_R2 = ["143k", "182k", "232k", "169k", "309k", "169k", "191k", "215k", "255k", "137k"]

comps = []  # (ref, value, part, lib, description)
pins = {}   # net -> list of (ref, pin)


def add(ref, value, part, conns, lib="Device", desc=""):
    comps.append((ref, value, part, lib, desc))
    for pin, net in conns.items():
        pins.setdefault(net, []).append((ref, str(pin)))


def r(ref, value, a, b):
    add(ref, value, "R", {1: a, 2: b}, desc="Resistor")


def c(ref, value, a, b):
    add(ref, value, "C", {1: a, 2: b}, desc="Unpolarized capacitor")


def opamp(ref, part, plus, minus, out):
    lib = "Amplifier_Operational"
    add(ref, part, part, {3: plus, 2: minus, 6: out, 7: "VCC", 4: "VEE"}, lib=lib,
        desc="Single operational amplifier")


def npn(ref, part, collector, base, emitter):
    add(ref, part, part, {1: collector, 2: base, 3: emitter}, lib="Transistor_BJT",
        desc="NPN transistor")


# --- input section: balanced receiver --------------------------------------
npn("Q101", "BC550", "VCC", "in_1", "rx_e1")
npn("Q102", "BC550", "VCC", "in_2", "rx_e2")
r("R101", "6k8", "rx_e1", "VEE")
r("R102", "6k8", "rx_e2", "VEE")
r("R103", "19k6", "rx_e1", "rx_p")
r("R104", "10k2", "rx_p", "GND")
r("R105", "19k6", "rx_e2", "rx_m")
r("R106", "10k2", "rx_m", "rx_out")
opamp("U101", "TL071", "rx_p", "rx_m", "rx_out")

# --- corrector: summing amplifier, bands, switch, buffer -------------------
r("R201", "47k", "rx_out", "eq_p")
r("R202", "47k", "eq_sum", "eq_n")
opamp("U201", "LF356", "eq_p", "eq_n", "eq_sum")
cap_index = 1
for k, (f, caps) in enumerate(BANDS, start=1):
    w, q, l, g, fo = (f"eq_w{k}", f"eq_q{k}", f"eq_l{k}", f"eq_g{k}", f"eq_f{k}")
    # fader: pin 1 on the input side (cut), pin 3 on the feedback side (boost)
    add(f"RV{200 + k}", "47k", "R_Potentiometer", {1: "eq_p", 2: w, 3: "eq_n"},
        desc="Slide potentiometer")
    r(f"R{202 + k}", BAND_RQ[k - 1], w, q)
    refs = [f"C{200 + cap_index + i}" for i in range(len(caps))]
    cap_index += len(caps)
    c(refs[0], caps[0], l, g)              # gyrator capacitor
    if len(caps) == 3:
        c(refs[1], caps[1], w, q)          # trim across the Q resistor
    c(refs[-1], caps[-1], q, l)            # series capacitor
    r(f"R{212 + k}", "1k5", fo, l)         # gyrator output resistor
    r(f"R{222 + k}", BAND_R2[k - 1], g, "GND")
    opamp(f"U{201 + k}", "TL071", g, fo, fo)
add("SW201", "EQ", "SW_SPDT", {1: "eq_sum", 2: "eq_sw", 3: "rx_out"}, lib="Switch",
    desc="Equalizer in / bypass")
r("R233", "100k", "eq_sw", "GND")
opamp("U212", "LF356", "eq_sw", "eq_out", "eq_out")

# --- output section: level stage and balanced driver -----------------------
r("R301", "10k", "eq_out", "lv_a")
add("RV301", "47k", "R_Potentiometer", {1: "lv_a", 2: "lv_n", 3: "lv_b"},
    desc="Level potentiometer")
r("R302", "10k", "lv_b", "lv_out")
opamp("U301", "TL071", "GND", "lv_n", "lv_out")
r("R303", "10k", "lv_out", "dr_n")
r("R304", "10k", "dr_n", "dr_out")
opamp("U302", "TL071", "GND", "dr_n", "dr_out")
r("R305", "47R", "dr_out", "out_p")
r("R306", "47R", "lv_out", "out_m")


def q(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def netname(n):
    # power nets are global; the others carry the sheet path as KiCad writes it
    return n if n in ("GND", "VCC", "VEE") else "/" + n


def write(path):
    lines = ['(export (version "E")', "  (design", '    (source "channel.kicad_sch")',
             '    (tool "Eeschema 7.0"))', "  (components"]
    for ref, value, part, lib, desc in comps:
        lines.append(f"    (comp (ref {q(ref)})")
        lines.append(f"      (value {q(value)})")
        lines.append(f"      (libsource (lib {q(lib)}) (part {q(part)}) (description {q(desc)})))")
    lines[-1] += ")"
    lines.append("  (nets")
    for code, net in enumerate(sorted(pins, key=lambda n: (n != "GND", n)), start=1):
        lines.append(f"    (net (code {q(str(code))}) (name {q(netname(net))})")
        for ref, pin in pins[net]:
            lines.append(f"      (node (ref {q(ref)}) (pin {q(pin)}))")
        lines[-1] += ")"
    lines[-1] += "))"
    with open(path, "w", encoding="utf-8") as fh:
        fh.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    write(sys.argv[1] if len(sys.argv) > 1 else OUT)
