#!/usr/bin/env bash
# Toss benchmark: COUNT generated messages (2 KiB texts with a few kludges, over 50 echo areas
# and netmail) tossed (a) without a module, (b) with the routing module and 50 rules that match
# nothing, in the mix a hub's rule file has, every rule on ALLECHO and ALLNET (40% BODY, 10% BODY
# with wildcards, 20% SUBJ, 10% FROM with a name no one has, 10% FROM with the name every
# message carries and an address of its own, so that the MSGID line or the origin address is
# looked at, 10% TO), (c) with rules that match about 10% of the messages (COPY, MOVE, KILL,
# READDRESS). Then the rule count sweep (d): the same mix with 500 and with 5,000 rules, side by
# side with (a) to (c) over the first 10,000 messages, and the time to read a configuration of
# 5,000 rules. Then (e): the sysop's tool, kelvor dry-run, over the packets of (c) with its
# rules. Prints messages per second, the ratios to (a) (wall clock, and processor time,
# which other load on a shared machine disturbs less), peak memory, and, when strace is there,
# the system calls that each copy of (c) costs beyond (a). Each case runs ROUNDS times (default
# 5), the cases taking turns, and the median of each is reported, so that a passing disturbance
# of the machine does not decide a ratio.
#
#   [ROUNDS=N] bench/toss_bench.sh [BUILD_DIR] [COUNT]
#
# Bars: (b)/(a) <= 1.10, (c)/(a) <= 1.25, (d) <= 1.25 with 500 rules and <= 2.0 with 5,000,
# at most 20 system calls per copy, peak memory under 32 MiB and the same for both counts, for
# the tosser and for (e).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
count="${2:-100000}"
rounds="${ROUNDS:-5}"
case "$rounds" in '' | *[!0-9]* | 0) echo "toss_bench: ROUNDS must be a positive number" >&2; exit 2 ;; esac
for tool in tosser pktgen peakrss kelvor; do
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

# N rules that match nothing, in the mix of a hub's rule file, every rule on both origins:
# BODY phrases of common words with the rule's own number (a tenth with wildcards), SUBJ
# phrases, names that no one has, and FROM with the exact name every generated message carries
# and an address of its own, so that the MSGID line (echomail) or the origin address (netmail)
# is looked at for a tenth of the rules.
rules_mix() {
  local k n
  for k in $(seq 1 "$1"); do
    n="$(printf '%04d' "$k")"
    printf 'COPY {\nORGAREA: ALLECHO ALLNET\nNEWAREA: SYSOP\n'
    case $((k % 10)) in
      0|1|2|3) printf 'BODY: for sale %s\n' "$n" ;;
      4) printf 'BODY: money*fast?%s\n' "$n" ;;
      5|6) printf 'SUBJ: urgent reply %s\n' "$n" ;;
      7) printf 'FROM: Spammer %s\n' "$n" ;;
      8) printf 'FROM: Load Generator@2:999/%s\n' "$k" ;;
      9) printf 'TO: Nobody %s\n' "$n" ;;
    esac
    printf '}\n'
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

# run_case NAME PACKETS [RULES] -> sets seconds, cpu and peak_kib
run_case() {
  local name="$1" packets="$2" site="$work/site-$1"
  rm -rf "$site"
  mkdir -p "$site/msg" "$site/inbound"
  case "$name" in
    a) write_squish_cfg "$site" 0 ;;
    c) write_squish_cfg "$site" 1; rules_tenth > "$site/KELVOR.CFG" ;;
    *) write_squish_cfg "$site" 1; rules_mix "$3" > "$site/KELVOR.CFG" ;;
  esac
  [ -n "$packets" ] && cp "$packets"/*.pkt "$site/inbound/"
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

# (e): kelvor dry-run over PACKETS with the rules of (c); writes nothing. Sets seconds and
# peak_kib.
dry_run_case() {  # $1 packets
  local site="$work/site-dry"
  rm -rf "$site"
  mkdir -p "$site/msg"
  write_squish_cfg "$site" 1
  rules_tenth > "$site/KELVOR.CFG"
  local start end
  start="$(date +%s.%N)"
  (cd "$site" && "$build/bin/peakrss" "$build/bin/kelvor" -c SQUISH.CFG dry-run --json "$1" \
      > "$work/out-dry.txt" 2> "$work/err-dry.txt") || {
    echo "toss_bench: kelvor dry-run failed:" >&2; tail -20 "$work/err-dry.txt" >&2; exit 1; }
  end="$(date +%s.%N)"
  seconds="$(calc "$end - $start")"
  peak_kib="$(sed -n 's/^peak-rss-kib: //p' "$work/err-dry.txt")"
  rm -rf "$site"
}

# System calls of a whole run (strace -f -c), or nothing without strace.
count_syscalls() {  # $1 case, $2 packets
  command -v strace > /dev/null || return 0
  local site="$work/strace-$1"
  rm -rf "$site"; mkdir -p "$site/msg" "$site/inbound"
  case "$1" in
    a) write_squish_cfg "$site" 0 ;;
    c) write_squish_cfg "$site" 1; rules_tenth > "$site/KELVOR.CFG" ;;
  esac
  cp "$2"/*.pkt "$site/inbound/"
  (cd "$site" && strace -f -c -o "$work/strace-$1.txt" "$build/bin/tosser" -c SQUISH.CFG inbound \
      > "$work/strace-out-$1.txt" 2>&1) || true
  rm -rf "$site"
  awk '$NF == "total" { print $(NF-2) }' "$work/strace-$1.txt"
}

copies_of_c() {  # staged copies of run (c): copied + moved + readdressed
  awk '/messages? (moved|copied|readdressed)/ { n += $1 } END { print n + 0 }' "$work/out-c.txt"
}

label() {
  case $1 in
    a) echo 'no module';; b) echo 'module, 50 rules, no match';; c) echo 'module, ~10% matched';;
    d500) echo 'module, 500 rules';; d5000) echo 'module, 5,000 rules';;
  esac
}

report() {  # $1 messages, then the cases to print against a
  local n="$1"; shift
  echo "messages: $n"
  local c
  for c in a "$@"; do
    printf '  (%s) %-28s %8.0f msgs/s  %6.2f s wall  %6.2f s cpu  peak %6.1f MiB\n' "$c" \
      "$(label "$c")" "$(calc "$n / ${secs[$c]}")" "${secs[$c]}" "${cpus[$c]}" \
      "$(calc "${peak[$c]} / 1024")"
  done
  for c in "$@"; do
    printf '  (%s)/(a): wall %.2f  cpu %.2f\n' "$c" "$(calc "${secs[$c]} / ${secs[a]}")" \
      "$(calc "${cpus[$c]} / ${cpus[a]}")"
  done
}

median() { tr ' ' '\n' | sort -g | awk 'NF { v[n++] = $1 } END { print v[int((n - 1) / 2)] }'; }

# measure PACKETS CASE[:RULES] ...: every case ROUNDS times, taking turns; sets secs, cpus and
# peak of each case to its medians (peak: the largest).
measure() {
  local packets="$1"; shift
  local round entry c rules
  declare -A all_secs=() all_cpus=()
  for round in $(seq 1 "$rounds"); do
    for entry in "$@"; do
      c="${entry%%:*}"; rules="${entry#*:}"; [ "$rules" = "$entry" ] && rules=""
      run_case "$c" "$packets" $rules
      all_secs[$c]+="$seconds "; all_cpus[$c]+="$cpu "
      if [ -z "${peak[$c]:-}" ] || [ "$peak_kib" -gt "${peak[$c]}" ]; then peak[$c]="$peak_kib"; fi
      [ "$c" = c ] && cp "$work/out-c.txt" "$work/out-c-kept.txt"
    done
  done
  for entry in "$@"; do
    c="${entry%%:*}"
    secs[$c]="$(echo "${all_secs[$c]}" | median)"
    cpus[$c]="$(echo "${all_cpus[$c]}" | median)"
  done
}

declare -A secs peak cpus
for n in 10000 "$count"; do
  packets="$work/packets-$n"
  mkdir -p "$packets"
  "$build/bin/pktgen" "$packets" "$n" --areas 50 --per-packet 1000 --text 2048
  peak=()
  if [ "$n" = 10000 ]; then
    measure "$packets" a b:50 c d500:500 d5000:5000
    report "$n" b c d500 d5000
    calls_a="$(count_syscalls a "$packets")"
    calls_c="$(count_syscalls c "$packets")"
    copies="$(copies_of_c)"
    if [ -n "$calls_a" ] && [ -n "$calls_c" ] && [ "$copies" -gt 0 ]; then
      printf '  system calls per copy in (c): %.1f (%s copies)\n' \
        "$(calc "($calls_c - $calls_a) / $copies")" "$copies"
    else
      echo "  system calls per copy: install strace to count them"
    fi
  else
    measure "$packets" a b:50 c
    report "$n" b c
  fi
  grep -E 'messages? (moved|killed|copied|readdressed)' "$work/out-c-kept.txt" | sed 's/^/  (c) /'
  dry_run_case "$packets"
  printf '  (e) kelvor dry-run, rules of (c)   %8.0f msgs/s  %6.2f s wall                peak %6.1f MiB\n' \
    "$(calc "$n / $seconds")" "$seconds" "$(calc "$peak_kib / 1024")"
  rm -rf "$packets"
done

run_case d5000 "" 5000
printf '  reading a configuration of 5,000 rules (no packets): %.2f s, peak %.1f MiB\n' "$seconds" \
  "$(calc "$peak_kib / 1024")"
