#!/usr/bin/env bash
# Toss benchmark: COUNT generated messages (2 KiB texts with a few kludges, over 50 echo areas
# and netmail) tossed (a) without a module, (b) with the routing module and 50 rules that match
# nothing, (c) with rules that match about 10% of the messages (COPY, MOVE, KILL, READDRESS).
# Prints messages per second, the ratios (b)/(a) and (c)/(a) of the run times (wall clock, and
# processor time, which other load on a shared machine disturbs less), and the peak memory of
# each run; runs once for 10,000 and once for COUNT (default 100,000) messages.
#
#   bench/toss_bench.sh [BUILD_DIR] [COUNT]
#
# Bars: (b)/(a) <= 1.10, (c)/(a) <= 2.0, peak memory under 32 MiB and the same for both counts.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
count="${2:-100000}"
for tool in tosser pktgen peakrss; do
  [ -x "$build/bin/$tool" ] || { echo "toss_bench: $build/bin/$tool is missing; build first" >&2; exit 1; }
done
[ -e "$build/lib/libkelvor32.so" ] || { echo "toss_bench: $build/lib/libkelvor32.so is missing" >&2; exit 1; }

calc() { awk "BEGIN { print $1 }"; }

work="$(mktemp -d "${TMPDIR:-/tmp}/toss-bench-XXXXXX")"
trap 'rm -rf "$work"' EXIT

write_squish_cfg() {  # $1 site, $2 with module (0/1)
  {
    echo "ADDRESS 2:5000/2"
    [ "$2" = 1 ] && echo "FEATURE $build/lib/libkelvor32.so"
    echo "NETAREA NETMAIL msg/netmail"
    echo "BADAREA BAD msg/bad"
    echo "LOCALAREA SYSOP msg/sysop"
    echo "LOCALAREA KELVOR msg/kelvor -\$"
    local k
    for k in $(seq -w 1 50); do echo "ECHOAREA BENCH.$k msg/bench$k -\$"; done
  } > "$1/SQUISH.CFG"
}

rules_nomatch() {
  local k
  for k in $(seq -w 1 50); do
    printf 'COPY {\nORGAREA: ALLECHO\nSUBJ: no such topic %s\nNEWAREA: SYSOP\n}\n' "$k"
  done
}

# About 10%: topics T00-T03 are 4 of 40 echomail subjects, Bench User 3 one in ten netmails.
rules_tenth() {
  cat <<'RULES'
COPY {
ORGAREA: ALLECHO
SUBJ: topic T00
NEWAREA: SYSOP
}
MOVE {
ORGAREA: ALLECHO
SUBJ: topic T01
NEWAREA: BENCH.50
}
KILL {
ORGAREA: ALLECHO
SUBJ: topic T02
}
COPY {
ORGAREA: ALLECHO
SUBJ: topic T03
NEWAREA: SYSOP
OPTION: ck
}
READDRESS {
ORGAREA: ALLNET
TO: Bench User 3@2:5000/2
NEWTOADDR: 2:5000/3
}
RULES
}

# run_case NAME PACKETS -> sets seconds, cpu and peak_kib
run_case() {
  local name="$1" packets="$2" site="$work/site-$1"
  rm -rf "$site"
  mkdir -p "$site/msg" "$site/inbound"
  case "$name" in
    a) write_squish_cfg "$site" 0 ;;
    b) write_squish_cfg "$site" 1; rules_nomatch > "$site/KELVOR.CFG" ;;
    c) write_squish_cfg "$site" 1; rules_tenth > "$site/KELVOR.CFG" ;;
  esac
  cp "$packets"/*.pkt "$site/inbound/"
  sync
  local start end
  start="$(date +%s.%N)"
  (cd "$site" && "$build/bin/peakrss" "$build/bin/tosser" -c SQUISH.CFG inbound \
      > "$work/out-$name.txt" 2> "$work/err-$name.txt") || {
    echo "toss_bench: run $name failed:" >&2; tail -20 "$work/out-$name.txt" "$work/err-$name.txt" >&2; exit 1; }
  end="$(date +%s.%N)"
  seconds="$(calc "$end - $start")"
  peak_kib="$(sed -n 's/^peak-rss-kib: //p' "$work/err-$name.txt")"
  cpu="$(sed -n 's/^cpu-seconds: //p' "$work/err-$name.txt")"
  rm -rf "$site"
}

for n in 10000 "$count"; do
  packets="$work/packets-$n"
  mkdir -p "$packets"
  "$build/bin/pktgen" "$packets" "$n" --areas 50 --per-packet 1000 --text 2048
  declare -A secs peak cpus
  for c in a b c; do
    run_case "$c" "$packets"
    secs[$c]="$seconds"
    peak[$c]="$peak_kib"
    cpus[$c]="$cpu"
  done
  rm -rf "$packets"
  echo "messages: $n"
  for c in a b c; do
    printf '  (%s) %-28s %8.0f msgs/s  %6.2f s wall  %6.2f s cpu  peak %6.1f MiB\n' "$c" \
      "$(case $c in a) echo 'no module';; b) echo 'module, 50 rules, no match';; c) echo 'module, ~10% matched';; esac)" \
      "$(calc "$n / ${secs[$c]}")" "${secs[$c]}" "${cpus[$c]}" "$(calc "${peak[$c]} / 1024")"
  done
  printf '  wall: (b)/(a) = %.2f   (c)/(a) = %.2f\n' "$(calc "${secs[b]} / ${secs[a]}")" \
    "$(calc "${secs[c]} / ${secs[a]}")"
  printf '  cpu:  (b)/(a) = %.2f   (c)/(a) = %.2f\n' "$(calc "${cpus[b]} / ${cpus[a]}")" \
    "$(calc "${cpus[c]} / ${cpus[a]}")"
  grep -E 'messages (moved|killed|copied|readdressed)|message (moved|killed|copied|readdressed)' \
    "$work/out-c.txt" | sed 's/^/  (c) /'
  unset secs peak cpus
done
