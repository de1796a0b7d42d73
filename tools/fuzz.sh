#!/bin/bash
# Fuzzes the game's picture reading for the given number of seconds (600 if
# none is given) with clang's libFuzzer, from the seeds in tests/fuzz/corpus/.
# What it grows is kept in build-fuzz/corpus; a finding is written as
# build-fuzz/crash-... (or timeout-...), and the run stops there.
# Usage: tools/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
source tools/packages.sh
bash tools/install-packages.sh "${gamePackages[@]}" "${fuzzPackages[@]}"
cmake -S . -B build-fuzz -DBUILD_TESTING=OFF -DRALLY_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
cmake --build build-fuzz --target picture_fuzzer
mkdir -p build-fuzz/corpus
build-fuzz/tests/fuzz/picture_fuzzer -max_total_time="$seconds" -timeout=2 -artifact_prefix=build-fuzz/ \
    build-fuzz/corpus tests/fuzz/corpus
