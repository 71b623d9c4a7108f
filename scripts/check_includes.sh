#!/usr/bin/env bash
# Dependencies point down, floor by floor. FLOORS lists the folders of src/
# from the bottom up; a file may include headers of its own folder and of the
# folders listed before it, never of one listed after it. A folder missing
# from the list is an error too, so a new folder must be given its floor.
# Because every include between folders points down, no circle of files can
# run across folders. Prints every include that breaks this and exits 1;
# silent and 0 otherwise.
set -euo pipefail
cd "$(dirname "$0")/../src"

FLOORS=(
  platform   # the stand-in for the system services; itself only
  common     # helpers, text parsing, progress, message pump
  records    # the program-wide records several subsystems share
  settings   # the settings record and its parsing helpers
  plugins    # plug-in module loading and entry points
  tables     # controller, machine, tool and arbor tables
  workmodel  # work grid, work files, reference models, grid edits
  nc         # NC input, block parser, motion, transforms, NURBS
  engine     # cutters, worker bands, interference, hand work
  view       # projection, rendering, tool display, status panels
  ncout      # optimized NC, cutting data, alarm list, reports
  ini        # the INI reader and writer: they fill every record
  app        # start-up, main window, run loops, commands, wiring
  resources  # menus, dialog templates, strings as C++ tables
  main.cpp   # the program
)

declare -A floor_of
for i in "${!FLOORS[@]}"; do
  floor_of[${FLOORS[$i]}]=$i
done

status=0
report() {
  echo "check_includes: $1" >&2
  status=1
}

for entry in *; do
  [ -n "${floor_of[$entry]+x}" ] || report "src/$entry has no floor in FLOORS"
done

while IFS= read -r hit; do
  file=${hit%%:*}
  rest=${hit#*:}
  rest=${rest#*:}
  from=${file%%/*}
  target=$(sed -nE 's/^\s*#\s*include\s+"([^"]+)".*/\1/p' <<<"$rest")
  to=${target%%/*}
  [ "$to" = "$target" ] && continue  # a header beside the file
  [ "$to" = "$from" ] && continue
  if [ -z "${floor_of[$to]+x}" ]; then
    report "$hit: include of a folder with no floor"
  elif [ "${floor_of[$to]}" -gt "${floor_of[$from]}" ]; then
    report "$hit: $from includes $to, which lies above it"
  fi
done < <(grep -rnE '^\s*#\s*include\s+"' --include='*.h' --include='*.cpp' --include='*.c' . | sed 's|^\./||')

exit $status
