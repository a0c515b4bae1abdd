#!/usr/bin/env python3
"""The MRQ-R93 library through the command-line test host: descriptor, ports,
the 29 parameters with their texts, values set by text, state round trips and
refused states."""
import json
import os
import re
import subprocess
import sys
import tempfile

HOST, PLUGIN = sys.argv[1], sys.argv[2]
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def run(*commands, env=None):
    full_env = dict(os.environ, ZEL_LOG="info")
    if env:
        full_env.update(env)
    r = subprocess.run([HOST, PLUGIN, *commands], capture_output=True, text=True, env=full_env, timeout=60)
    if r.returncode != 0:
        sys.exit(f"host failed ({r.returncode}) for {commands}:\n{r.stdout}\n{r.stderr}")
    return r.stdout.splitlines(), r.stderr


def host_id(text_id):
    """FNV-1a 64 of the text id folded to 31 bits: the host-facing id."""
    h = 0xCBF29CE484222325
    for b in text_id.encode():
        h = ((h ^ b) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return ((h ^ (h >> 32)) & 0xFFFFFFFF) & 0x7FFFFFFF


# --- descriptor and factory information --------------------------------------
lines, _ = run("describe")
expected_describe = [
    "entry.clap_version: 1.2.2",
    "factory.plugin_count: 1",
    "descriptor.clap_version: 1.2.2",
    'descriptor.id: "com.zel-plugin.mrq-r93"',
    'descriptor.name: "ZEL MRQ-R93"',
    'descriptor.vendor: "ZEL Plugin"',
    "descriptor.support_url: null",
    'descriptor.version: "1.2.1"',
    'descriptor.description: "Octave graphic equalizer, 10 bands, two channels — real-time component-level model of the whole channel"',
    'descriptor.feature: "audio-effect"',
    'descriptor.feature: "stereo"',
    'descriptor.feature: "mono"',
    'descriptor.feature: "equalizer"',
    'descriptor.feature: "mastering"',
    "descriptor.feature_count: 5",
    'vst3.vendor: "ZEL Plugin"',
    'vst3.plugin[0].vendor: "ZEL Plugin"',
    'vst3.plugin[0].component_id: "QxeVno2W1OctavEq"',
    'vst3.plugin[0].features: "Fx|EQ"',
    "vst3.plugin[1]: none",
]
for line in expected_describe:
    check(line in lines, f"describe lacks {line!r}")
fields = dict(line.split(": ", 1) for line in lines)
check(fields["descriptor.url"].startswith('"https://'), "descriptor URL is a web address")
check(fields["descriptor.manual_url"] == fields["descriptor.url"], "manual URL equals the URL")
check(fields["vst3.vendor_url"] == fields["descriptor.url"], "VST3 vendor URL equals the URL")
check("@" in fields["vst3.email_contact"], "VST3 contact is an e-mail address")

# --- ports --------------------------------------------------------------------
lines, _ = run("ports")
for line in [
    "port_configs: 2",
    'port_config 0 id=0 name="Stereo" inputs=1 outputs=1 main_in=true:2:stereo main_out=true:2:stereo',
    'port_config 1 id=1 name="Mono" inputs=1 outputs=1 main_in=true:1:mono main_out=true:1:mono',
    'port in 0 id=0 name="Input" channels=2 type=stereo flags=1 in_place_pair=0',
    'port out 0 id=0 name="Output" channels=2 type=stereo flags=1 in_place_pair=0',
]:
    check(line in lines, f"ports lacks {line!r}")

# --- the parameter list -------------------------------------------------------
BANDS = ["31.5 Hz", "63 Hz", "125 Hz", "250 Hz", "500 Hz", "1 kHz", "2 kHz", "4 kHz", "8 kHz", "16 kHz"]
BAND = ("automatable", "-15", "15", "0", "+0.0 dB", "-15.0 dB", "+15.0 dB")
LEVEL = ("automatable", "0", "1", "0.487199991941452", "+0.0 dB", "-14.8 dB", "+15.5 dB")
SWITCH_ON = ("stepped,automatable", "0", "1", "1", "On", "Off", "On")
expected_params = []
for side, group in (("l", "L"), ("r", "R")):
    for i, label in enumerate(BANDS):
        expected_params.append((f"{side}_band_{i + 1}", f"{group} {label}", group, *BAND))
    expected_params.append((f"{side}_level", f"{group} Level", group, *LEVEL))
    expected_params.append((f"{side}_eq_on", f"{group} EQ On", group, *SWITCH_ON))
expected_params += [
    ("power", "Power", "", *SWITCH_ON),
    ("mode", "Stereo Mode", "", "stepped,automatable,enum", "0", "1", "1", "Stereo", "Link", "Stereo"),
    ("os", "Oversampling", "", "stepped,automatable", "0", "2", "1", "2×", "OFF", "4×"),
    ("xfmr", "Output Transformer", "", "stepped,automatable", "0", "1", "0", "Off", "Off", "On"),
    ("xsat", "Transformer Saturation", "", "stepped,automatable,enum", "0", "4", "2", "+6 dB", "-12 dB", "+18 dB"),
]
PARAM_LINE = re.compile(
    r'param (\d+) id=0x([0-9a-f]{8}) name="([^"]*)" module="([^"]*)" flags=(\S+) min=(\S+) max=(\S+) '
    r'default=(\S+) value=(\S+) text="([^"]*)" min_text="([^"]*)" max_text="([^"]*)" default_text="([^"]*)"')


def read_params(lines):
    return [PARAM_LINE.fullmatch(line).groups() for line in lines if line.startswith("param ")]


lines, _ = run("params")
check("param_count: 29" in lines, "29 parameters")
params = read_params(lines)
check(len(params) == 29, f"{len(params)} parameter lines")
for got, want in zip(params, expected_params):
    index, pid, name, module, flags, lo, hi, default, value, text, lo_text, hi_text, default_text = got
    text_id, want_name, want_module, want_flags, want_lo, want_hi, want_default, want_text, want_lo_text, want_hi_text = want
    check(int(pid, 16) == host_id(text_id), f"param {index} id {pid} is not the id of {text_id}")
    check((name, module, flags) == (want_name, want_module, want_flags), f"param {index}: {got}")
    check((lo, hi, default, value) == (want_lo, want_hi, want_default, want_default), f"param {index} range: {got}")
    check((text, lo_text, hi_text, default_text) == (want_text, want_lo_text, want_hi_text, want_text),
          f"param {index} texts: {got}")
check(len({p[1] for p in params}) == 29, "host ids are unique")

# --- values set by text ---------------------------------------------------------
cases = [
    # name, typed text, value read back, its text (None: refused)
    ("L 31.5 Hz", " +3.5 dB ", "3.5", "+3.5 dB"),
    ("L 31.5 Hz", "20", "15", "+15.0 dB"),
    ("L 31.5 Hz", "-40dB", "-15", "-15.0 dB"),
    ("L 31.5 Hz", "3.46", "3.4600000381469727", "+3.5 dB"),
    ("L 31.5 Hz", "-0.04", "-0.03999999910593033", "+0.0 dB"),
    ("L 31.5 Hz", "3.5 db", None, None),
    ("L 31.5 Hz", "abc", None, None),
    ("R 16 kHz", "nan", None, None),
    ("R 16 kHz", "inf", None, None),
    ("L Level", "+6 dB", "~0.7247", "+6.0 dB"),
    ("L Level", "0", "~0.4872", "+0.0 dB"),
    ("R Level", "-6", "~0.2514", "-6.0 dB"),
    ("R Level", "20 dB", "~1", "+15.5 dB"),
    ("R Level", "dB", None, None),
    ("Oversampling", " Off ", "0", "OFF"),
    ("Oversampling", "2 ×", "1", "2×"),
    ("Oversampling", "4×", "2", "4×"),
    ("Oversampling", "4X", None, None),
    ("Oversampling", "3", None, None),
    ("Stereo Mode", "Link", "0", "Link"),
    ("Transformer Saturation", "+18 dB", "4", "+18 dB"),
    ("Power", "off", "0", "Off"),
    ("R EQ On", "Off", "0", "Off"),
]
commands = []
for name, text, _, _ in cases:
    commands += ["set", name, text]
lines, _ = run(*commands)
for (name, text, value, shown), line in zip(cases, lines):
    if value is None:
        check(line == f'set "{name}" "{text}": refused', f"set {name} {text!r}: {line}")
    elif value.startswith("~"):
        # Levels come back from bisecting the taper: the position to 1e-4.
        m = re.fullmatch(re.escape(f'set "{name}" "{text}": value=') + r"(\S+)" + re.escape(f' text="{shown}"'), line)
        check(m and abs(float(m.group(1)) - float(value[1:])) < 1e-4, f"set {name} {text!r}: {line}")
    else:
        check(line == f'set "{name}" "{text}": value={value} text="{shown}"', f"set {name} {text!r}: {line}")

# --- state round trip -----------------------------------------------------------
work = tempfile.mkdtemp()
first, edited, second = (os.path.join(work, n) for n in ("first.json", "edited.json", "second.json"))
settings = [(p[1], t) for p, t in zip(expected_params, [
    "+1.5", "-2.5", "+3.5", "-4.5", "+5.5", "-6.5", "+7.5", "-8.5", "+9.5", "-10.5", "+3 dB", "Off",
    "-1.5", "+2.5", "-3.5", "+4.5", "-5.5", "+6.5", "-7.5", "+8.5", "-9.5", "+10.5", "-3 dB", "Off",
    "Off", "Link", "OFF", "On", "-12 dB"])]
commands = []
for name, text in settings:
    commands += ["set", name, text]
lines, _ = run(*commands, "params", "save", first)
set_params = read_params(lines)
check([p[8] for p in set_params] != [p[6] for p in expected_params], "every parameter moved off its default")
for p, want in zip(set_params, expected_params):
    check(p[8] != want[6], f"{want[0]} still at its default")

state = json.load(open(first))
check(state["version"] == "1.2.1", "state version")
check(sorted(state["params"]) == sorted(p[0] for p in expected_params), "state holds every parameter id")
check(state["fields"] == {"editor-state": '{"size":[1315,250]}', "preset": '{"category":"","name":"","user":false}'},
      f"fresh fields: {state['fields']}")
state["fields"]["editor-state"] = '{"size":[1052,206]}'
state["fields"]["preset"] = json.dumps({"name": 'Warm "vocal" \\ mix', "user": True, "extra": 1, "category": "User"})
json.dump(state, open(edited, "w"))

lines, stderr = run("load", edited, "params", "save", second)
check(lines[0] == "load: ok", f"edited state loads: {lines[0]}")
check(read_params(lines) == set_params, "every parameter round-trips through the state")
reloaded = json.load(open(second))
check(reloaded["params"] == state["params"], "saved parameters round-trip")
check(reloaded["fields"]["editor-state"] == '{"size":[1052,206]}', f"editor size: {reloaded['fields']}")
check(reloaded["fields"]["preset"] == '{"category":"User","name":"Warm \\"vocal\\" \\\\ mix","user":true}',
      f"preset field: {reloaded['fields']['preset']}")

# --- refused states leave everything as it was ------------------------------------
truncated, garbage, array, partial = (os.path.join(work, n) for n in ("t.json", "g.bin", "a.json", "p.json"))
open(truncated, "w").write(open(first).read()[:200])
open(garbage, "wb").write(b"\x00\xff\xfe garbage \x01")
open(array, "w").write("[1, 2, 3]")
json.dump({"params": {"l_band_2": {"f32": 1e39}, "l_band_3": {"f32": 2.0}, "os": {"f32": "x"}},
           "fields": {"editor-state": '{"size":[0,99999999]}', "preset": '{"name":"only"}'}}, open(partial, "w"))
lines, stderr = run("load", edited, "set", "L 31.5 Hz", "-2", "load", truncated, "load", garbage, "load", array,
                    "params", "save", second)
check(lines[2:5] == ["load: refused"] * 3, f"bad states refused: {lines[2:5]}")
check(stderr.count("error") >= 3 and stderr.count("state refused") == 3, f"refusals logged:\n{stderr}")
after = read_params(lines)
check(after[0][8] == "-2", "the value set before the refused loads stays")
check(after[1:] == set_params[1:], "refused states change no parameter")
check(json.load(open(second))["fields"] == reloaded["fields"], "refused states change no field")

lines, stderr = run("load", edited, "load", partial, "params", "save", second)
check(lines[1] == "load: ok", "a partial state loads")
after = read_params(lines)
check(after[1] == set_params[1], "a float beyond the 32-bit range is skipped, not clamped")
check(after[2][8] == "2", "a valid entry of a partial state is taken")
check(after[26] == set_params[26], "a value of the wrong kind is skipped")
check("l_band_2" in stderr and "skipped" in stderr, f"skipped entries are logged:\n{stderr}")
partial_fields = json.load(open(second))["fields"]
check(partial_fields["editor-state"] == '{"size":[64,16384]}', f"editor size bounded: {partial_fields}")
check(partial_fields["preset"] == reloaded["fields"]["preset"], "an incomplete preset field is ignored")

# --- activation ----------------------------------------------------------------------
lines, _ = run("activate", "48000", "512", "process", "512", "activate", "0", "512")
check("activate 48000 512: ok" in lines, "activates at 48 kHz")
check(any(l.startswith("process 512: status=2 ") for l in lines), f"processes: {lines}")
check("activate 0 512: refused" in lines, "refuses a rate of 0 Hz")


# --- audio through the simulated channels ----------------------------------------------
def render(*commands):
    """The fields of every render line, as dicts."""
    lines, _ = run(*commands)
    out = []
    for line in lines:
        if line.startswith("render "):
            out.append(dict(kv.split("=", 1) for kv in line.split(": ", 1)[1].split()))
    return out


for os_text, latency in (("OFF", 30), ("2×", 60), ("4×", 66)):
    unity, impulse, bypass = render("set", "Oversampling", os_text, "activate", "48000", "512",
                                    "render", "sine:1000:0.1", "24000", "render", "impulse", "4096",
                                    "set", "Power", "Off", "render", "sine:1000:0.3", "9600")
    check(abs(float(unity["gain_db"])) < 0.1, f"{os_text}: unity gain at 1 kHz within 0.1 dB: {unity}")
    check(int(unity["latency"]) == latency, f"{os_text}: latency {latency}: {unity}")
    check(impulse["peak_at"] == impulse["latency"], f"{os_text}: reported latency is the measured delay: {impulse}")
    check(float(bypass["max_difference_at_latency"]) == 0.0, f"{os_text}: power off is the input delayed: {bypass}")

(boost,) = render("set", "L 1 kHz", "15", "activate", "48000", "512", "render", "sine:1000:0.1", "24000")
check(abs(float(boost["gain_db"]) - 15.0) < 0.5, f"a band at +15 dB boosts its centre by 15 dB: {boost}")
for rate, latency in (("44100", 60), ("96000", 30), ("192000", 61)):
    (imp,) = render("activate", rate, "512", "render", "impulse", "8192")
    check(int(imp["latency"]) == latency and imp["peak_at"] == imp["latency"], f"{rate} Hz latency: {imp}")

if failures:
    print("\n".join(failures))
    sys.exit(f"{len(failures)} checks failed")
print("all checks passed")
