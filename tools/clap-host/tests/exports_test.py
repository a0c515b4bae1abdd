#!/usr/bin/env python3
"""The plug-in library exports clap_entry and nothing else, and needs no
shared library of ours or of the logging libraries (they are linked in)."""
import subprocess
import sys

library = sys.argv[1]
nm = subprocess.run(["nm", "-D", "--defined-only", library], check=True, capture_output=True, text=True)
exported = sorted(line.split()[-1] for line in nm.stdout.splitlines() if line.strip())
if exported != ["clap_entry"]:
    sys.exit(f"exported symbols: {exported}, expected only clap_entry")

readelf = subprocess.run(["readelf", "-d", library], check=True, capture_output=True, text=True)
needed = [line.split("[")[1].rstrip("]") for line in readelf.stdout.splitlines() if "(NEEDED)" in line]
foreign = [n for n in needed if any(word in n for word in ("spdlog", "fmt", "zel"))]
if foreign:
    sys.exit(f"the library needs {foreign}; they should be linked in")
print(f"exports: {exported}; needs: {needed}")
