#!/bin/bash
# Runs a command beside a sound server of its own: PipeWire and WirePlumber
# (and PipeWire's PulseAudio server with --pulse) on a D-Bus session of their
# own, in a private XDG_RUNTIME_DIR, with one null sink, rally-test-sink,
# made the default. The command can record the sink's monitor
# (pw-record --target rally-test-sink, or parec -d rally-test-sink.monitor
# with --pulse) and sees RALLY_TEST_SINK and RALLY_PIPEWIRE_SCRATCH set.
#
# WirePlumber is given a private configuration (XDG_CONFIG_HOME) without
# its ALSA, camera and Bluetooth monitors: the last starts a logind monitor,
# which fails where there is no systemd (a container), and WirePlumber would
# exit with it. So it runs alike in a container and on a booted machine, and
# never touches the machine's own sound cards. WirePlumber reads the files
# of each .lua.d folder in the order of their names, whatever folder holds
# them, and its 90-enable-all.lua starts every monitor not turned off by
# then: the settings' files are named to come before it.
#
# The logs are kept in the scratch folder when the command fails.
#   usage: with_pipewire.sh [--pulse] COMMAND [ARGUMENT]...
set -u
pulse=
if [ "${1:-}" = "--pulse" ]; then
    pulse=yes
    shift
fi
for tool in pipewire wireplumber pw-metadata dbus-run-session ${pulse:+pipewire-pulse pactl}; do
    if ! command -v "$tool" >/dev/null; then
        echo "with_pipewire: $tool is not installed" >&2
        exit 1
    fi
done
scratch=$(mktemp -d /tmp/rally-pipewire-XXXXXX)
mkdir -m 700 "$scratch/runtime"
mkdir -p "$scratch/config/pipewire/pipewire.conf.d" "$scratch/config/wireplumber/main.lua.d" \
    "$scratch/config/wireplumber/bluetooth.lua.d"
cat >"$scratch/config/pipewire/pipewire.conf.d/rally-test-sink.conf" <<'EOF'
context.objects = [
    { factory = adapter
      args = { factory.name = support.null-audio-sink
               node.name = rally-test-sink
               node.description = "rally test sink"
               media.class = Audio/Sink
               audio.position = [ FL FR ]
               audio.rate = 48000
               monitor.channel-volumes = true } }
]
EOF
cat >"$scratch/config/wireplumber/main.lua.d/80-rally-test.lua" <<'EOF'
alsa_monitor.enabled = false
v4l2_monitor.enabled = false
libcamera_monitor.enabled = false
EOF
cat >"$scratch/config/wireplumber/bluetooth.lua.d/80-rally-test.lua" <<'EOF'
bluez_monitor.enabled = false
bluez_monitor.properties["with-logind"] = false
EOF
export XDG_RUNTIME_DIR="$scratch/runtime" XDG_CONFIG_HOME="$scratch/config" RALLY_PIPEWIRE_SCRATCH="$scratch"
export RALLY_TEST_SINK=rally-test-sink RALLY_PIPEWIRE_PULSE="$pulse"
unset PIPEWIRE_REMOTE PULSE_SERVER PIPEWIRE_PROPS PULSE_PROP SDL_AUDIODRIVER

dbus-run-session -- bash -c '
    scratch=$RALLY_PIPEWIRE_SCRATCH
    pipewire >"$scratch/pipewire.log" 2>&1 & pipewire=$!
    for _ in $(seq 200); do [ -S "$XDG_RUNTIME_DIR/pipewire-0" ] && break; sleep 0.05; done
    wireplumber >"$scratch/wireplumber.log" 2>&1 & wireplumber=$!
    pulse=
    if [ -n "$RALLY_PIPEWIRE_PULSE" ]; then
        pipewire-pulse >"$scratch/pipewire-pulse.log" 2>&1 & pulse=$!
    fi
    ready=
    for _ in $(seq 200); do
        if pw-metadata 0 default.audio.sink 2>/dev/null | grep -q "$RALLY_TEST_SINK" &&
            { [ -z "$pulse" ] || pactl info >/dev/null 2>&1; }; then
            ready=yes
            break
        fi
        sleep 0.05
    done
    if [ -z "$ready" ] && ! kill -0 $wireplumber 2>/dev/null; then
        echo "with_pipewire: WirePlumber exited at start: $(grep -v -e "^$" -e "disconnected from pipewire" "$scratch/wireplumber.log" | tail -n 1)" >&2
        status=1
    elif [ -z "$ready" ]; then
        echo "with_pipewire: the null sink did not become the default; logs in $scratch" >&2
        status=1
    else
        "$@"
        status=$?
    fi
    kill $pulse $wireplumber $pipewire 2>/dev/null
    wait $pulse $wireplumber $pipewire 2>/dev/null
    exit $status
' with_pipewire "$@"
status=$?
if [ $status -eq 0 ]; then
    rm -rf "$scratch"
else
    echo "with_pipewire: the logs are in $scratch" >&2
fi
exit $status
