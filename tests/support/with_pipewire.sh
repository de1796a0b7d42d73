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
# The command may stop, continue or restart the servers with
# "$RALLY_SOUND_SERVERS" (tests/support/sound_servers.sh).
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
RALLY_SOUND_SERVERS="$(cd "$(dirname "$0")" && pwd)/sound_servers.sh"
export RALLY_SOUND_SERVERS
unset PIPEWIRE_REMOTE PULSE_SERVER PIPEWIRE_PROPS PULSE_PROP SDL_AUDIODRIVER

dbus-run-session -- bash -c '
    if "$RALLY_SOUND_SERVERS" start; then
        "$@"
        status=$?
    else
        status=1
    fi
    "$RALLY_SOUND_SERVERS" end
    exit $status
' with_pipewire "$@"
status=$?
if [ $status -eq 0 ]; then
    rm -rf "$scratch"
else
    echo "with_pipewire: the logs are in $scratch" >&2
fi
exit $status
