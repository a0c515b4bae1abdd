#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build over fuzz/corpus/<name> (with the
# words of fuzz/dict/<name>.dict where there is one), sharing a bounded time
# between them: fuzz.sh <build dir> <seconds in total>
# A crash or a broken invariant fails the run; its input is kept in the build dir.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$1
seconds=$2
targets=("$build"/fuzz/*_fuzz)
each=$((seconds / ${#targets[@]}))
((each >= 1)) || each=1
status=0
for target in "${targets[@]}"; do
  name=$(basename "$target" _fuzz)
  work=$(mktemp -d)
  cp -r "$root/fuzz/corpus/$name/." "$work/"
  dict=()
  [[ -f "$root/fuzz/dict/$name.dict" ]] && dict=(-dict="$root/fuzz/dict/$name.dict")
  echo "fuzzing $name for ${each}s"
  if ! "$target" -max_total_time="$each" -max_len=65536 -rss_limit_mb=2048 -print_final_stats=1 "${dict[@]}" \
      -artifact_prefix="$build/$name-" "$work" >"$work.log" 2>&1; then
    status=1
    echo "fuzzing $name FAILED:"
    tail -n 60 "$work.log"
  else
    tail -n 12 "$work.log"
  fi
  rm -rf "$work" "$work.log"
done
exit "$status"
