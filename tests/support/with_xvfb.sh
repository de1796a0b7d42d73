#!/bin/bash
# Runs a command on a display of its own: a fresh Xvfb that is stopped
# afterwards, so that tests never share a screen or a keyboard. The screen is
# 640x480 at 24 bits unless XVFB_SCREEN asks for another (WIDTHxHEIGHTxDEPTH,
# e.g. 1920x1440x24 for a window of the game at --scale 3).
set -u
screen_size=${XVFB_SCREEN:-640x480x24}
scratch=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 "$screen_size" -nolisten tcp -noreset 3>"$scratch/display" 2>"$scratch/xvfb.log" &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -rf "$scratch"' EXIT
for _ in $(seq 100); do
    [ -s "$scratch/display" ] && break
    kill -0 $xvfb 2>/dev/null || break
    sleep 0.1
done
if [ ! -s "$scratch/display" ]; then
    echo "with_xvfb: Xvfb did not start:" >&2
    cat "$scratch/xvfb.log" >&2
    exit 1
fi
DISPLAY=:$(head -n 1 "$scratch/display")
export DISPLAY
"$@"
