#!/usr/bin/env bash
# The main job: builds the solver's netlist tool and runs it on a netlist.
#   scripts/main.sh [netlist file]   (default: examples/band.net)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
"$root/build/tools/zel-netlist" "${1:-$root/examples/band.net}"
