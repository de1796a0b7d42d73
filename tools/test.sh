#!/bin/bash
# Installs what the game and its tests need, builds everything, prints the
# benchmark's figures, and runs every test headless (each test program starts
# an Xvfb display of its own); then builds everything again with
# AddressSanitizer and UndefinedBehaviorSanitizer in build-sanitize/ and runs
# every test there too.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-packages.sh cmake g++ make pkg-config liballegro4-dev libx11-dev \
    googletest libgtest-dev xvfb xauth xdotool imagemagick x11-utils
cmake -S . -B build -DRALLY_TESTS=ON
cmake --build build -j "$(nproc)"
tests/support/with_xvfb.sh build/bench/rally_benchmark
ctest --test-dir build --output-on-failure -j "$(nproc)"

echo "The same tests with AddressSanitizer and UndefinedBehaviorSanitizer:"
cmake -S . -B build-sanitize -DRALLY_TESTS=ON -DRALLY_SANITIZE=ON
cmake --build build-sanitize -j "$(nproc)"
ctest --test-dir build-sanitize --output-on-failure -j "$(nproc)"
