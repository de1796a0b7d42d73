#!/bin/bash
# The sound servers of tests/support/with_pipewire.sh, started, stopped (as a
# hung server), continued and restarted (as a desktop's update does), their
# pids kept in its scratch folder; a start or restart returns once the null
# sink is the default again (and PulseAudio's protocol answers, with --pulse).
#   usage: sound_servers.sh start|end|stop|continue|restart
#                           |stop-pulse|continue-pulse|restart-pulse
# (stop, continue and restart: PipeWire itself, and with it the others;
# the -pulse ones: PipeWire's PulseAudio server alone)
set -u
scratch=$RALLY_PIPEWIRE_SCRATCH
pid() { cat "$scratch/$1.pid" 2>/dev/null; }
stopOne() {
    local id
    id=$(pid "$1")
    [ -n "$id" ] || return 0
    kill -CONT "$id" 2>/dev/null
    kill "$id" 2>/dev/null
    for _ in $(seq 100); do kill -0 "$id" 2>/dev/null || break; sleep 0.05; done
    rm -f "$scratch/$1.pid"
}
startPulse() {
    pipewire-pulse >>"$scratch/pipewire-pulse.log" 2>&1 &
    echo $! >"$scratch/pulse.pid"
}
waitUntilReady() {
    for _ in $(seq 200); do
        if pw-metadata 0 default.audio.sink 2>/dev/null | grep -q "$RALLY_TEST_SINK" &&
            { [ -z "$RALLY_PIPEWIRE_PULSE" ] || pactl info >/dev/null 2>&1; }; then
            return 0
        fi
        sleep 0.05
    done
    if ! running wireplumber; then
        echo "with_pipewire: WirePlumber exited at start: $(grep -v -e "^$" -e "disconnected from pipewire" "$scratch/wireplumber.log" | tail -n 1)" >&2
    else
        echo "with_pipewire: the null sink did not become the default; logs in $scratch" >&2
    fi
    return 1
}
running() { [ -n "$(pid "$1")" ] && kill -0 "$(pid "$1")" 2>/dev/null; }
# Starts whichever of them is not running.
start() {
    if running pipewire && running wireplumber && { [ -z "$RALLY_PIPEWIRE_PULSE" ] || running pulse; }; then
        return 0
    fi
    end
    pipewire >>"$scratch/pipewire.log" 2>&1 &
    echo $! >"$scratch/pipewire.pid"
    for _ in $(seq 200); do [ -S "$XDG_RUNTIME_DIR/pipewire-0" ] && break; sleep 0.05; done
    wireplumber >>"$scratch/wireplumber.log" 2>&1 &
    echo $! >"$scratch/wireplumber.pid"
    [ -z "$RALLY_PIPEWIRE_PULSE" ] || startPulse
    waitUntilReady
}
end() {
    stopOne pulse
    stopOne wireplumber
    stopOne pipewire
}
case "${1:-}" in
start) start ;;
end) end ;;
stop) kill -STOP "$(pid pipewire)" ;;
continue) kill -CONT "$(pid pipewire)" ;;
restart) end && start ;;
stop-pulse) kill -STOP "$(pid pulse)" ;;
continue-pulse) kill -CONT "$(pid pulse)" ;;
restart-pulse) stopOne pulse && startPulse && waitUntilReady ;;
*)
    echo "usage: $0 start|end|stop|continue|restart|stop-pulse|continue-pulse|restart-pulse" >&2
    exit 2
    ;;
esac
