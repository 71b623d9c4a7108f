#!/bin/sh
# Seeds the corpus of one harness and runs it.
#
#   fuzz/run.sh TARGET [libFuzzer options...]
#   e.g. fuzz/run.sh nc -max_total_time=180
#   fuzz/run.sh all -max_total_time=60      every harness, a minute each
#
# Expects the fuzz build in build/fuzz (see fuzz/README.md). The corpus grows
# in build/fuzz/corpus/TARGET; crashes land in build/fuzz/crashes/TARGET.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/fuzz
targets="profile ini ctl mtl ttl atl ctc dmf dmfz codec stl nc nc_ctl text_parse wave cut"
target=${1:?usage: fuzz/run.sh TARGET|all [libFuzzer options...]}
shift

# Every harness in turn, each for the time the options give; the status is
# that of the first harness that found something, and every harness runs.
if [ "$target" = all ]; then
  status=0
  for t in $targets; do
    echo "== fuzz_$t"
    if ! "$0" "$t" "$@"; then
      echo "== fuzz_$t found a problem: see $build/crashes/$t" >&2
      [ "$status" -ne 0 ] || status=1
    fi
  done
  exit "$status"
fi
corpus=$build/corpus/$target
crashes=$build/crashes/$target
mkdir -p "$corpus" "$crashes"

seed() { for f in "$@"; do [ -f "$f" ] && cp "$f" "$corpus/"; done; }
if [ ! -d "$build/seeds" ]; then "$build/make_seeds" "$build/seeds"; fi
case $target in
  profile|ini) seed "$root/samples/voxmil.ini" ;;
  ctl) seed "$root"/samples/*.ctl "$root"/samples/nc/*.ctl ;;
  mtl) seed "$root"/samples/*.mtl ;;
  ttl) seed "$root"/samples/*.ttl ;;
  atl) seed "$root"/samples/*.atl ;;
  ctc) seed "$root"/samples/*.ctc ;;
  dmf|dmfz|codec) cp "$build/seeds/$target"/* "$corpus/" ;;
  nc)
    # The first byte picks the controller table: each sample with its own.
    i=0
    for p in "$root"/samples/nc/*.nc; do
      { printf "\\$(printf %o $((5 + i)))"; cat "$p"; } > "$corpus/seed$i"
      i=$((i + 1))
    done ;;
  nc_ctl)
    # Each sample program behind its own controller table and a zero byte.
    for p in "$root"/samples/nc/*.nc; do
      { cat "${p%.nc}.ctl"; printf '\000'; cat "$p"; } > "$corpus/$(basename "$p" .nc)"
    done ;;
  stl) cp "$build/seeds/stl"/* "$corpus/" ;;
  cut)
    # The work files behind a byte that picks the tool (and the bands).
    i=0
    for f in "$build/seeds/dmf"/* "$build/seeds/dmfz"/*; do
      { printf "\\$(printf %o $((i % 13 + (i % 2) * 128)))"; cat "$f"; } > "$corpus/seed$i"
      i=$((i + 1))
    done ;;
  text_parse) seed "$root"/samples/*.ttl "$root"/samples/*.ctl ;;
  wave) seed "$root"/samples/*.wav ;;
esac

# A dictionary of the words the reader looks for: for the tables and the INI
# the keywords in the reader's source, for NC programs fuzz/nc.dict.
dict=$build/$target.dict
case $target in
  ctl) src=$root/src/tables/controller_table.cpp ;;
  mtl) src=$root/src/tables/machine_table.cpp ;;
  ttl|atl) src=$root/src/tables/tool_table.cpp ;;
  ini|profile) src=$root/src/ini/settings_reader.cpp ;;
  *) src= ;;
esac
if [ -n "$src" ]; then
  grep -oh '"[A-Z][A-Za-z0-9 ()_=/.%+-]\{1,30\}"' "$src" | sort -u > "$dict"
elif [ "$target" = nc ]; then
  cp "$root/fuzz/nc.dict" "$dict"
elif [ "$target" = nc_ctl ]; then
  { cat "$root/fuzz/nc.dict"
    grep -oh '"[A-Z][A-Za-z0-9 ()_=/.%+-]\{1,30\}"' "$root/src/tables/controller_table.cpp" | sort -u; } > "$dict"
else
  dict=
fi

cd "$crashes"
exec "$build/fuzz_$target" -rss_limit_mb=2048 -timeout=10 -max_len=8192 \
  -artifact_prefix="$crashes/" ${dict:+-dict="$dict"} "$@" "$corpus"
