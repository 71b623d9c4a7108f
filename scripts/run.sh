#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job.
#   scripts/run.sh             a batch job on the bundled samples: cut a sample
#                              program into a new block, write the work, a
#                              picture of it and the verify report into out/main-job/
#   scripts/run.sh ARGS...     voxmil ARGS... in out/samples/, a copy of samples/ made
#                              once (nc/x.nc opens the window; the settings the
#                              window writes back at exit stay there for the next run)
#   scripts/run.sh --english ARGS...   the same in English (menus, dialogs, messages)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh default >/dev/null
voxmil="$PWD/build/default/voxmil"
english=0
if [ "${1:-}" = --english ]; then english=1; shift; fi
if [ $# -gt 0 ] || [ $english = 1 ]; then
  mkdir -p out/samples
  cp -rn samples/. out/samples/
  # The message file beside the settings is what makes the program English.
  if [ $english = 1 ]; then cp samples/lang/voxmil.mes out/samples/; else rm -f out/samples/voxmil.mes; fi
  cd out/samples
  exec "$voxmil" "$@"
fi

# The job works on a copy of the samples, so nothing it writes lands among them.
out=out/main-job
rm -rf "$out"
mkdir -p "$out"
cp -r samples/. "$out/"
rm -f "$out"/voxmil.log "$out"/*.dmf "$out"/*.png
cd "$out"
program=nc/siemens_contour.nc
echo "voxmil: cutting $program into a 200 x 150 x 20 mm block (batch mode)"
status=0
"$voxmil" -X6 "-D(150,100,0,-50,-50,-20)" -C nc/siemens_contour.ctl -O siemens_contour.dmf \
  -W siemens_contour.png -VA "$program" || status=$?
echo
echo "Written in $out/:"
for f in siemens_contour.dmf siemens_contour.png verify.txt voxmil.log; do
  if [ -f "$f" ]; then printf '  %-22s %9d bytes\n' "$f" "$(stat -c %s "$f")"; fi
done
if [ -f verify.txt ]; then
  echo
  echo "Machining time (from verify.txt):"
  sed -n '/^--- Machining time ---/,/^RAPID FEEDRATE/p' verify.txt | sed '1d;$d' | sed 's/^/  /'
fi
if [ -s voxmil.log ]; then
  echo
  echo "Batch log (one line per run, and any problem after it):"
  sed 's/^/  /' voxmil.log
fi
for f in siemens_contour.dmf siemens_contour.png verify.txt; do
  [ -f "$f" ] || { echo "voxmil: $f was not written" >&2; status=1; }
done
exit $status
