#!/usr/bin/env bash
# fuzz/run.sh [--save] [SECONDS]: builds the fuzz preset, then fuzzes each target in turn for
# SECONDS (default 60) from its committed corpus, and reports per target whether it found a
# crash, a leak, a hang or a memory blow-up. New inputs go to build-fuzz/fuzz-run/<target>/new
# and what was found to build-fuzz/fuzz-run/<target>/ (reproduce with: build-fuzz/bin/<target>
# FILE). With --save, the new inputs that add coverage are merged into fuzz/corpus/<target>.
# Exit status 1 when any target found something.
set -euo pipefail

save=0
if [ "${1:-}" = "--save" ]; then
  save=1
  shift
fi
seconds="${1:-60}"
case "$seconds" in
  '' | *[!0-9]*) echo "usage: fuzz/run.sh [--save] [SECONDS]" >&2; exit 2 ;;
esac

root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

found=0
summary=""
for corpus in fuzz/corpus/*/; do
  target="$(basename "$corpus")"
  out="build-fuzz/fuzz-run/$target"
  rm -rf "$out"
  mkdir -p "$out/new"
  echo "=== $target: $seconds s"
  status=0
  "build-fuzz/bin/$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$out/" "$out/new" "$corpus" >"$out/log" 2>&1 || status=$?
  stats="$(grep -E '^#[0-9]+.*(cov|DONE)' "$out/log" | tail -n 1 || true)"
  echo "$stats"
  artifacts="$(find "$out" -maxdepth 1 -type f \
    \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | sort)"
  if [ "$status" -ne 0 ] || [ -n "$artifacts" ]; then
    found=1
    grep -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error)' "$out/log" | head -n 5 || true
    summary+="$target: FOUND (exit $status) ${artifacts:-see $out/log}"$'\n'
  else
    summary+="$target: nothing found; $(find "$out/new" -type f | wc -l) new inputs in $out/new"$'\n'
  fi
  if [ "$save" -eq 1 ]; then
    "build-fuzz/bin/$target" -merge=1 "$corpus" "$out/new" >>"$out/log" 2>&1
  fi
done

echo
echo "=== summary"
printf '%s' "$summary"
exit "$found"
