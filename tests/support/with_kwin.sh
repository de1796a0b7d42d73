#!/bin/bash
# Runs a command on KDE's compositor of its own: kwin_wayland with a virtual
# monitor (1920x1080 unless --size asks for another) and Xwayland for X
# clients, on a D-Bus session of its own. Its Xwayland takes display :0, so
# it runs in a mount and network namespace of its own (the X sockets, in
# /tmp/.X11-unix and the abstract namespace, are its own) with a /tmp of its
# own, the scratch folder. Debian's kwin_wayland carries the file capability
# cap_sys_resource, which exec refuses where that capability cannot be had
# (a container, a bounded set): a copy of it, which keeps the name kwin
# looks itself up by but not the capability, is run instead. The command
# runs with DISPLAY and WAYLAND_DISPLAY set, and with kwin's screenshots and
# fake input open to it (tests/support/kde_seat.py drives them); its output is
# shown once it ends, and the logs are kept when it fails.
#
# Where kwin cannot be started here (no namespace can be made, kwin exits
# at once), the command is not run; the run ends with status 77, which
# ctest shows as skipped, and a line saying why.
#   usage: with_kwin.sh [--size WIDTHxHEIGHT] COMMAND [ARGUMENT]...
set -u
size=1920x1080
if [ "${1:-}" = "--size" ]; then
    size=$2
    shift 2
fi
for tool in kwin_wayland Xwayland dbus-run-session unshare python3; do
    if ! command -v $tool >/dev/null; then
        echo "with_kwin: $tool is not installed" >&2
        exit 1
    fi
done
scratch=$(mktemp -d /tmp/rally-kwin-XXXXXX)
chmod 1777 "$scratch"
cp "$(command -v kwin_wayland)" "$scratch/kwin_wayland"
# What kwin runs once it is up: the command, its output and status noted.
cat >"$scratch/session.sh" <<'EOF'
#!/bin/bash
touch /tmp/started
"$@" >/tmp/output 2>&1
echo $? >/tmp/status
EOF
chmod +x "$scratch/session.sh"
printf '%q ' "$@" >"$scratch/command"

if ! refusal=$(unshare --mount --net --propagation private true 2>&1); then
    # A chroot whose root is no mount point cannot have mounts of its own
    # that stay inside (container runtimes make the root a mount point).
    mountpoint -q / || refusal="$refusal (/ is not a mount point, as in a bare chroot)"
    echo "with_kwin: skipping: kwin's Xwayland needs a /tmp and X sockets of its own, and no private mount and" \
        "network namespace can be made here as $(id -un): $refusal" >&2
    rm -rf "$scratch"
    exit 77
fi
# The folder of /tmp that holds the command, when it lies in /tmp.
tree=""
case "$(realpath "$1")" in
/tmp/*/*) tree=$(realpath "$1" | cut -d/ -f3) ;;
esac
unshare --mount --net --propagation private bash -c '
    scratch=$1 size=$2 tree=$3
    # A tree that lies in /tmp itself (a clone in /tmp/fresh) stays in sight
    # in the private /tmp: bound there from the real one before it is hidden.
    if [ -n "$tree" ]; then
        mkdir "$scratch/.outside" "$scratch/$tree" && mount --bind /tmp "$scratch/.outside" || exit 1
    fi
    mount --rbind "$scratch" /tmp || exit 1
    if [ -n "$tree" ]; then
        mount --bind "/tmp/.outside/$tree" "/tmp/$tree" || exit 1
    fi
    mkdir -m 1777 /tmp/.X11-unix
    mkdir -m 700 /tmp/runtime /tmp/home
    export HOME=/tmp/home XDG_RUNTIME_DIR=/tmp/runtime XDG_CONFIG_HOME=/tmp/home/config \
        KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 KWIN_WAYLAND_NO_PERMISSION_CHECKS=1
    unset DISPLAY WAYLAND_DISPLAY DESKTOP_STARTUP_ID QT_QPA_PLATFORM
    dbus-run-session -- /tmp/kwin_wayland --virtual --xwayland --width "${size%x*}" --height "${size#*x}" \
        --no-lockscreen --exit-with-session "/tmp/session.sh $(cat /tmp/command)" >/tmp/kwin.log 2>&1' \
    bash "$scratch" "$size" "$tree"

[ -e "$scratch/output" ] && cat "$scratch/output"
if [ ! -e "$scratch/started" ]; then
    reason=$(grep -hiE "error|fail|cannot|could not|denied|not permitted" "$scratch/kwin.log" | head -n 1)
    echo "with_kwin: skipping: kwin did not start here: ${reason:-no reason in its log (kept in $scratch)}" >&2
    [ -n "$reason" ] && rm -rf "$scratch"
    exit 77
fi
status=$(cat "$scratch/status" 2>/dev/null || echo 1)
if [ "$status" -eq 0 ]; then
    rm -rf "$scratch"
else
    echo "with_kwin: kwin's log is kept in $scratch/kwin.log" >&2
fi
exit "$status"
