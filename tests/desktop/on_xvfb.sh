#!/bin/sh
# Runs a desktop suite on a virtual X display of its own:
#   on_xvfb.sh XVFB_RUN SCREEN PROGRAM [ARGS...]
# Each test of a suite opens and closes its own connection. Without -noreset
# the server starts over whenever its last client leaves, and a test that
# connects during that restart (a busy machine makes it longer) finds no
# display. And xvfb-run -a takes the first free display number from where it
# starts: two suites started at once by two runs (two build trees, a sanitizer
# run beside the default one) could take the same display, so each starts its
# search at a number of its own, from its process id.
xvfb_run=$1
screen=$2
shift 2
exec "$xvfb_run" -a -n $((100 + $$ % 800)) -s "-screen 0 $screen -noreset" "$@"
