#!/bin/bash
# Installs what the game needs, builds it and starts it, passing on any
# options (tools/play.sh --windowed).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-packages.sh cmake g++ make pkg-config liballegro4-dev libx11-dev libxau-dev libxcb1-dev libxrandr-dev libxext-dev \
    libstartup-notification0-dev libsdl2-dev libenet-dev libminiupnpc-dev libnatpmp-dev
cmake -S . -B build -DBUILD_TESTING=OFF
cmake --build build -j "$(nproc)" --target rally
# The game reads its pictures from its working directory.
cd assets
exec ../build/game/rally "$@"
