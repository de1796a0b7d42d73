#!/bin/bash
# Runs a command with openbox managing the display given in DISPLAY (an X.org
# server of with_xorg.sh): openbox is started with its own default settings,
# waited for until it owns the screen as its window manager, and stopped
# afterwards. With no display (with_xorg.sh could not start X.org) the command
# runs alone, to say so and skip itself.
#   usage: with_openbox.sh COMMAND [ARGUMENT]...
set -u
if [ -z "${DISPLAY:-}" ]; then
    exec "$@"
fi
if ! command -v openbox >/dev/null; then
    echo "with_openbox: openbox is not installed" >&2
    exit 1
fi
scratch=$(mktemp -d /tmp/rally-openbox-XXXXXX)
# A home of its own: none of the machine's own openbox settings.
HOME="$scratch" XDG_CONFIG_HOME="$scratch/config" openbox --sm-disable >"$scratch/openbox.log" 2>&1 &
openbox=$!
trap 'kill $openbox 2>/dev/null; wait $openbox 2>/dev/null; rm -rf "$scratch"' EXIT
for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    kill -0 $openbox 2>/dev/null || break
    sleep 0.1
done
if ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; then
    echo "with_openbox: openbox did not start:" >&2
    cat "$scratch/openbox.log" >&2
    exit 1
fi
"$@"
