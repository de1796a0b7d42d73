#!/bin/bash
# Installs what the game and its tests need, builds everything, prints the
# benchmark's figures, and runs every test headless (each test program starts
# an Xvfb display of its own; the full-screen tests an X.org server with the
# dummy video driver, whose video mode really changes; the desktop tests
# openbox on one, and GNOME's compositor headless with PipeWire; the sound
# tests a PipeWire of their own with a null sink); then builds
# everything again with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-sanitize/ and runs every test there too.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-packages.sh cmake g++ make pkg-config liballegro4-dev libx11-dev libxau-dev libxcb1-dev libxext-dev \
    libstartup-notification0-dev libsdl2-dev libenet-dev libminiupnpc-dev libnatpmp-dev iproute2 nftables miniupnpd-nftables python3 \
    googletest libgtest-dev xvfb xauth xdotool imagemagick x11-utils \
    xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils libxxf86vm-dev libxrandr-dev \
    dpkg-dev file desktop-file-utils appstream lintian man-db devscripts \
    x11-xkb-utils openbox wmctrl mutter kwin-wayland xterm xwayland dbus dbus-daemon pipewire pipewire-bin pipewire-pulse pulseaudio-utils wireplumber \
    gstreamer1.0-pipewire gstreamer1.0-tools gstreamer1.0-plugins-base python3-gi
cmake -S . -B build -DBUILD_TESTING=ON
cmake --build build -j "$(nproc)"
# The benchmark plays on this screen, and starts an Xvfb of each window's size
# for its frame costs; the benchmark and its X servers share one processor,
# so that every window is measured alike.
#
# Both runs of the tests always run, whatever came before; the command fails
# at the end if anything failed, and says what.
failed=()
# A PipeWire of its own (with its PulseAudio server) runs beside them, so that
# the game plays with its sound on and the sound's latency is measured.
tests/support/with_pipewire.sh --pulse \
    taskset -c "$(($(nproc) - 1))" tests/support/with_xvfb.sh --size 1920x1440 build/bench/rally_benchmark ||
    failed+=("the benchmark (it could not measure)")
ctest --test-dir build --output-on-failure -j "$(nproc)" || failed+=("the tests in build/")

echo "The same tests with AddressSanitizer and UndefinedBehaviorSanitizer:"
if cmake -S . -B build-sanitize -DBUILD_TESTING=ON -DRALLY_SANITIZE=ON &&
    cmake --build build-sanitize -j "$(nproc)"; then
    ctest --test-dir build-sanitize --output-on-failure -j "$(nproc)" ||
        failed+=("the tests in build-sanitize/ (AddressSanitizer, UndefinedBehaviorSanitizer)")
else
    failed+=("the sanitizer build in build-sanitize/")
fi

if [ ${#failed[@]} -gt 0 ]; then
    for what in "${failed[@]}"; do
        echo "tools/test.sh: FAILED: $what" >&2
    done
    exit 1
fi
echo "tools/test.sh: every test passed, in build/ and in build-sanitize/"
