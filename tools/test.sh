#!/bin/bash
# Installs what the game and its tests need, builds everything, prints the
# benchmark's figures, and runs every test headless (each test program starts
# an Xvfb display of its own).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-packages.sh cmake g++ make pkg-config liballegro4-dev libx11-dev \
    googletest libgtest-dev xvfb xauth xdotool imagemagick x11-utils
cmake -S . -B build -DRALLY_TESTS=ON
cmake --build build -j "$(nproc)"
# The benchmark's screen holds the window of --scale 3; the benchmark and its
# X server share one processor, so that every window is measured alike.
XVFB_SCREEN=1920x1440x24 taskset -c "$(($(nproc) - 1))" tests/support/with_xvfb.sh build/bench/rally_benchmark
ctest --test-dir build --output-on-failure -j "$(nproc)"
