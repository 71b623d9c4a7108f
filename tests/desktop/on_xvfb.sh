#!/bin/sh
# Runs a desktop suite on a virtual X display of its own:
#   on_xvfb.sh XVFB_RUN SCREEN PROGRAM [ARGS...]
# xvfb-run -a takes the first free display number from where it starts; two
# suites started at once (two build trees, a sanitizer run beside the default
# one) would look at the same numbers and can take the same display, and one
# then loses its server under it. Each starts its search at a number of its
# own, from its process id.
xvfb_run=$1
screen=$2
shift 2
exec "$xvfb_run" -a -n $((100 + $$ % 800)) -s "-screen 0 $screen" "$@"
