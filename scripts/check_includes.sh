#!/usr/bin/env bash
# Dependencies point down: the platform layer includes only itself, and no
# subsystem below the application shell includes a header of src/app.
# Prints every include that breaks this and exits 1; silent and 0 otherwise.
set -euo pipefail
cd "$(dirname "$0")/../src"
status=0
report() {
  echo "check_includes: $1" >&2
  status=1
}
while IFS= read -r line; do
  report "platform includes another layer: $line"
done < <(grep -rnE '^\s*#\s*include\s+"' platform | grep -vE '#\s*include\s+"platform/' || true)
for dir in common settings tables plugins workmodel nc ncout view engine; do
  [ -d "$dir" ] || continue
  while IFS= read -r line; do
    report "$dir includes the application shell: $line"
  done < <(grep -rnE '^\s*#\s*include\s+"app/' "$dir" || true)
done
exit $status
