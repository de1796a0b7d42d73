#!/bin/bash
# --video-mode on Xwayland (GNOME's compositor, started by with_mutter.sh):
# refused before anything is shown, with one line saying why and status 1,
# the monitor's mode as it was.
#   usage: video_mode_refusal_test.sh RALLY_PROGRAM PICTURES_DIRECTORY
set -u
program=$1
pictures=$2
fail() {
    echo "video_mode_refusal_test: $*" >&2
    exit 1
}
case "$(xrandr 2>&1)" in
*XWAYLAND*) ;;
*) fail "the display is not Xwayland: $(xrandr 2>&1 | head -n 2)" ;;
esac
before=$(xrandr 2>&1 | head -n 1)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
(cd "$pictures" && exec "$program" --video-mode) >"$scratch/out" 2>"$scratch/err"
status=$?
expected="rally: refusing the 640x480 video mode on Xwayland: the compositor would only stretch it over the monitor, and the keyboard would not reach the game; play without --video-mode"
[ "$status" -eq 1 ] || fail "status $status, not 1; stderr: $(cat "$scratch/err")"
[ "$(cat "$scratch/err")" = "$expected" ] || fail "stderr is: $(cat "$scratch/err")"
[ ! -s "$scratch/out" ] || fail "stdout is: $(cat "$scratch/out")"
after=$(xrandr 2>&1 | head -n 1)
[ "$before" = "$after" ] || fail "the screen was '$before', now '$after'"
echo "video_mode_refusal_test: refused as it should be"
