#!/bin/bash
# Takes docs/screenshot.png from the real game: runs the built program on a
# private display (tests/support/with_xvfb.sh) in a scratch directory holding
# the pictures of assets/, lets nobody play until the first serve has been
# missed and the left side leads 1-0 with the ball on its way back (about
# 3.5 s), takes the screen, and ends the game with SIGTERM. Builds nothing.
#
#   usage: tools/take_screenshot.sh [GAME [OUTPUT]]
#          GAME defaults to build/game/rally, OUTPUT to docs/screenshot.png
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

if [ "${1:-}" = --on-this-display ]; then
    game=$2
    output=$3
    scratch=$(mktemp -d)
    pid=
    trap '[ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null; rm -rf "$scratch"' EXIT
    for picture in back256 paddle N0 N1 N2 N3 N4 N5 N6 N7; do
        cp "$root/assets/$picture.bmp" "$scratch/"
    done
    started=$(date +%s%N)
    (cd "$scratch" && exec "$game") &
    pid=$!

    # The game names its window "rally"; full screen, its picture shows in a
    # borderless window of the library's over the whole screen, so the whole
    # screen is taken.
    for _ in $(seq 200); do
        xdotool search --name '^rally$' >/dev/null 2>&1 && break
        kill -0 "$pid" 2>/dev/null || { echo "take_screenshot: the game ended at start" >&2; exit 1; }
        sleep 0.05
    done
    xdotool search --name '^rally$' >/dev/null 2>&1 || { echo "take_screenshot: no window named rally" >&2; exit 1; }

    # 161 frames after the start the left side scores; 50 more and the ball,
    # served again, is well on its way to the left.
    elapsed=$((($(date +%s%N) - started) / 1000000))
    if [ "$elapsed" -lt 3500 ]; then
        sleep "$(printf '%d.%03d' $(((3500 - elapsed) / 1000)) $(((3500 - elapsed) % 1000)))"
    fi
    import -silent -window root "png:$output"

    kill -TERM "$pid"
    status=0
    wait "$pid" || status=$?
    pid=
    if [ "$status" -ne 0 ]; then
        echo "take_screenshot: the game ended with status $status after SIGTERM" >&2
        exit 1
    fi
    echo "take_screenshot: wrote $output"
    exit 0
fi

game=${1:-$root/build/game/rally}
output=${2:-$root/docs/screenshot.png}
if [ ! -x "$game" ]; then
    echo "take_screenshot: no game program at $game; build it first" >&2
    exit 1
fi
game=$(cd "$(dirname "$game")" && pwd)/$(basename "$game")
mkdir -p "$(dirname "$output")"
output=$(cd "$(dirname "$output")" && pwd)/$(basename "$output")
"$root/tests/support/with_xvfb.sh" "$root/tools/take_screenshot.sh" --on-this-display "$game" "$output"
