#!/bin/bash
# Runs a command on GNOME's compositor of its own: mutter, headless, as a
# Wayland compositor with one virtual monitor (1920x1080 unless --size asks
# for another; --size given twice makes two, side by side) and Xwayland for
# X clients, on a D-Bus session of its own with PipeWire and WirePlumber
# running (WirePlumber with settings that need no logind, so that it runs
# where no init does), so that its RemoteDesktop and ScreenCast
# interfaces work (tests/support/gnome_seat.py drives them). The command runs
# with DISPLAY (Xwayland) and WAYLAND_DISPLAY set; everything is stopped
# afterwards, and the logs are kept in a scratch folder when the command fails.
# The command's output (stdout and stderr together) is shown once it ends.
#
# Where mutter cannot be started here, the command is not run; the run ends
# with status 77, which ctest shows as skipped, and a line saying why.
#   usage: with_mutter.sh [--size WIDTHxHEIGHT]... COMMAND [ARGUMENT]...
set -u
monitors=()
while [ "${1:-}" = "--size" ]; do
    monitors+=(--virtual-monitor "$2")
    shift 2
done
[ ${#monitors[@]} -gt 0 ] || monitors=(--virtual-monitor 1920x1080)
for tool in mutter Xwayland dbus-run-session pipewire wireplumber gst-launch-1.0; do
    if ! command -v $tool >/dev/null; then
        echo "with_mutter: $tool is not installed" >&2
        exit 1
    fi
done
scratch=$(mktemp -d /tmp/rally-mutter-XXXXXX)
mkdir -m 700 "$scratch/runtime"
# WirePlumber's settings of its own, read before its 90-enable-all.lua: no
# Bluetooth monitor, whose logind module needs systemd-logind and makes
# WirePlumber exit where none runs (a container); the screen casts need no
# Bluetooth.
mkdir -p "$scratch/config/wireplumber/bluetooth.lua.d"
echo 'bluez_monitor.enabled = false' >"$scratch/config/wireplumber/bluetooth.lua.d/80-rally.lua"
# Xwayland's sockets go in /tmp/.X11-unix, which mutter wants made by root
# or itself and open to all (sticky); on a fresh root it is not there yet.
[ -d /tmp/.X11-unix ] || mkdir -m 1777 /tmp/.X11-unix 2>/dev/null
export XDG_RUNTIME_DIR="$scratch/runtime" XDG_CONFIG_HOME="$scratch/config" RALLY_MUTTER_SCRATCH="$scratch" \
    GSETTINGS_BACKEND=memory
unset DISPLAY WAYLAND_DISPLAY DESKTOP_STARTUP_ID

# Inside the session: PipeWire and WirePlumber first (the screen casts need
# them), then mutter, which runs the command once it is up and ends with it.
# The command's own status is written down: mutter's is 1 for any failure.
dbus-run-session -- bash -c '
    scratch=$RALLY_MUTTER_SCRATCH
    pipewire >"$scratch/pipewire.log" 2>&1 & pipewire=$!
    for _ in $(seq 100); do [ -S "$XDG_RUNTIME_DIR/pipewire-0" ] && break; sleep 0.05; done
    if [ ! -S "$XDG_RUNTIME_DIR/pipewire-0" ]; then
        echo "PipeWire did not start: $(tail -n 1 "$scratch/pipewire.log")" >"$scratch/not-started"
        exit 0
    fi
    wireplumber >"$scratch/wireplumber.log" 2>&1 & wireplumber=$!
    sleep 0.5
    if ! kill -0 $wireplumber 2>/dev/null; then
        echo "WirePlumber exited at start: $(grep -v -e "^$" -e "disconnected from pipewire" "$scratch/wireplumber.log" | tail -n 1)" \
            >"$scratch/not-started"
        kill $pipewire; wait $pipewire
        exit 0
    fi
    mutter --headless --wayland $0 -- bash -c "
        touch \"$scratch/started\"
        \"\$@\" >\"$scratch/output\" 2>&1
        echo \$? >\"$scratch/status\"" command "$@" >"$scratch/mutter.log" 2>&1
    kill $wireplumber $pipewire 2>/dev/null
    wait $wireplumber $pipewire 2>/dev/null
    exit 0' "${monitors[*]}" "$@" 2>"$scratch/dbus.log"

# The command's output, after it: mutter passes no descriptor but its own on.
[ -e "$scratch/output" ] && cat "$scratch/output"
if [ -e "$scratch/not-started" ]; then
    # PipeWire's and WirePlumber's starting is the project's own doing: a failure.
    echo "with_mutter: $(cat "$scratch/not-started"); the logs are kept in $scratch" >&2
    exit 1
fi
if [ ! -e "$scratch/started" ]; then
    reason=$(grep -hiE "error|fail|cannot|could not|not writable" "$scratch/mutter.log" "$scratch/dbus.log" |
        head -n 1)
    echo "with_mutter: skipping: mutter did not start here: ${reason:-no reason in its log (kept in $scratch)}" >&2
    [ -n "$reason" ] && rm -rf "$scratch"
    exit 77
fi
status=$(cat "$scratch/status" 2>/dev/null || echo 1)
if [ "$status" -eq 0 ]; then
    rm -rf "$scratch"
else
    echo "with_mutter: mutter's, PipeWire's and WirePlumber's logs are kept in $scratch" >&2
fi
exit "$status"
