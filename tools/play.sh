#!/bin/bash
# Installs what the game needs, builds it and starts it, passing on any
# options (tools/play.sh --windowed).
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh
bash tools/install-packages.sh "${gamePackages[@]}"
cmake -S . -B build -DBUILD_TESTING=OFF
cmake --build build -j "$(nproc)" --target rally
# The game reads its pictures from its working directory.
cd assets
exec ../build/game/rally "$@"
