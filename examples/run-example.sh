#!/usr/bin/env bash
# Builds what a site runs (no tests, no benchmarks), copies the example site to scratch/example, makes its inbound packets
# from the readable sources in examples/inbound, checks the rules and dry-runs the inbound with
# the sysop's tool, tosses the packets through the routing module, and shows what ended up in
# which area.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
cmake --preset site
cmake --build --preset site
build="$root/build-site"

site="$root/scratch/example"
rm -rf "$site"
mkdir -p "$site/msg" "$site/inbound"
cp examples/site/SQUISH.CFG examples/site/KELVOR.CFG "$site/"
# The module beside the tosser, as the FEATURE line of SQUISH.CFG expects it.
ln -s "$build/lib" "$site/lib"

for source in examples/inbound/*.txt; do
  name="$(basename "${source%.txt}")"
  "$build/bin/pktmake" "$source" "$site/inbound/$name.pkt"
done

cd "$site"
# The sysop's tool reads the rules and the inbound as the module will, and writes nothing.
echo "=== kelvor check"
"$build/bin/kelvor" -c SQUISH.CFG check || true
echo
echo "=== kelvor dry-run inbound"
"$build/bin/kelvor" -c SQUISH.CFG dry-run inbound
echo
echo "=== tosser -c SQUISH.CFG inbound"
status=0
"$build/bin/tosser" -c SQUISH.CFG inbound || status=$?
echo
echo "=== tosser exit status: $status"
echo "=== left in inbound: $(ls inbound | tr '\n' ' ')"

# Every area line of SQUISH.CFG: keyword, tag, path.
grep -iE '^[[:space:]]*(NETAREA|BADAREA|DUPEAREA|ECHOAREA|LOCALAREA)[[:space:]]' SQUISH.CFG |
  while read -r keyword tag path _; do
    echo
    echo "=== $keyword $tag ($path)"
    if [ -e "$path.sqd" ]; then
      "$build/bin/areadump" "$path"
    else
      echo "(no messages)"
    fi
  done
exit "$status"
