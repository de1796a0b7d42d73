#!/bin/bash
# Runs a command on an X.org server of its own: Debian's dummy video driver
# with our configuration (tests/xorg_dummy.conf: a 1920x1080 desktop that also
# offers 640x480), a server that really changes its video mode when the game
# asks for full screen, as a player's desktop does. The server takes a free
# display number, writes its log in a scratch folder and is stopped
# afterwards; when the command fails, the folder and its log are kept.
#
# Where X.org cannot be started here (not root, no permission), the command
# runs all the same, with no display and RALLY_XORG_UNAVAILABLE saying why, so
# that its tests can say so and skip themselves; the run then ends with status
# 77, which ctest shows as skipped.
#   usage: with_xorg.sh [--config FILE] COMMAND [ARGUMENT]...
# (FILE in tests/, xorg_dummy.conf unless given.)
set -u
config="$(cd "$(dirname "$0")/.." && pwd)/xorg_dummy.conf"
if [ "${1:-}" = "--config" ]; then
    config="$(dirname "$config")/$2"
    shift 2
fi
# The servers' sockets go in /tmp/.X11-unix, open to all (sticky): on a
# fresh root it is not there yet, and a server made it with its own mode.
[ -d /tmp/.X11-unix ] || mkdir -m 1777 /tmp/.X11-unix 2>/dev/null
scratch=$(mktemp -d /tmp/rally-xorg-XXXXXX)
mkdir "$scratch/xorg.conf.d"  # empty: nothing of the machine's own configuration
xorg=""

stopServer() {
    [ -n "$xorg" ] || return 0
    kill -TERM "$xorg" 2>/dev/null
    for _ in $(seq 100); do
        kill -0 "$xorg" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$xorg" 2>/dev/null
    wait "$xorg" 2>/dev/null
}

runWithoutServer() {
    rm -rf "$scratch"
    echo "with_xorg: skipping: $1" >&2
    RALLY_XORG_UNAVAILABLE="$1" DISPLAY= "${@:2}"
    status=$?
    [ $status -eq 0 ] && exit 77
    exit $status
}

if ! command -v Xorg >/dev/null; then
    echo "with_xorg: Xorg is not installed (Debian's xserver-xorg-core and xserver-xorg-video-dummy)" >&2
    exit 1
fi

Xorg -displayfd 3 -config "$config" -configdir "$scratch/xorg.conf.d" -logfile "$scratch/xorg.log" \
    -nolisten tcp -noreset -novtswitch -sharevts 3>"$scratch/display" >"$scratch/xorg.out" 2>&1 &
xorg=$!
trap stopServer EXIT
for _ in $(seq 300); do
    [ -s "$scratch/display" ] && break
    kill -0 $xorg 2>/dev/null || break
    sleep 0.1
done
if [ ! -s "$scratch/display" ]; then
    stopServer
    xorg=""
    # Refused for want of rights: by the wrapper that lets only the console's
    # user start a server, or when opening the console or a device.
    refusal=$(grep -hiE 'permission denied|operation not permitted|only console users|must be a relative path' \
        "$scratch/xorg.out" "$scratch/xorg.log" 2>/dev/null | head -n 1)
    if [ -n "$refusal" ] || [ "$(id -u)" -ne 0 ]; then
        [ -n "$refusal" ] || refusal=$(grep -hE '\(EE\)|Fatal' "$scratch/xorg.out" | tail -n 1)
        runWithoutServer "X.org cannot be started here as $(id -un): $refusal" "$@"
    fi
    echo "with_xorg: X.org did not start; its log is kept in $scratch/xorg.log:" >&2
    grep -hE '\(EE\)|Fatal' "$scratch/xorg.out" >&2
    exit 1
fi
DISPLAY=:$(head -n 1 "$scratch/display")
export DISPLAY
"$@"
status=$?
stopServer
xorg=""
if [ $status -eq 0 ]; then
    rm -rf "$scratch"
else
    echo "with_xorg: the X.org log is kept in $scratch/xorg.log" >&2
fi
exit $status
