#!/bin/bash
# Runs a command on a display of its own: a fresh Xvfb, 640x480 at 24 bits
# unless --size WIDTHxHEIGHT or --depth BITS asks for another, that is
# stopped afterwards, so that tests never share a screen or a keyboard. The
# display is named in DISPLAY, or in the variable --variable NAME names, for
# a test of two machines on displays of their own.
#   usage: with_xvfb.sh [--size WIDTHxHEIGHT] [--depth BITS] [--variable NAME] COMMAND [ARGUMENT]...
set -u
size=640x480
depth=24
variable=DISPLAY
while :; do
    case "${1:-}" in
    --size) size=$2; shift 2 ;;
    --depth) depth=$2; shift 2 ;;
    --variable) variable=$2; shift 2 ;;
    *) break ;;
    esac
done
# The servers' sockets go in /tmp/.X11-unix, open to all (sticky): on a
# fresh root it is not there yet, and a server made it with its own mode.
[ -d /tmp/.X11-unix ] || mkdir -m 1777 /tmp/.X11-unix 2>/dev/null
scratch=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 "${size}x${depth}" -nolisten tcp -noreset 3>"$scratch/display" 2>"$scratch/xvfb.log" &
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
declare "$variable=:$(head -n 1 "$scratch/display")"
# The server's process, for the benchmark's count of its processor time.
RALLY_XSERVER_PID=$xvfb
export "${variable?}" RALLY_XSERVER_PID
"$@"
