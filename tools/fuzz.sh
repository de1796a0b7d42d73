#!/bin/bash
# Fuzzes the game's picture reading (or, with `packet`, its packet reading and
# rollback session) for the given number of seconds (600 if none is given)
# with clang's libFuzzer, from the seeds in tests/fuzz/corpus/ (or
# tests/fuzz/packet_corpus/). What it grows is kept in build-fuzz/corpus (or
# build-fuzz/packet_corpus); a finding is written as build-fuzz/crash-... (or
# timeout-...), and the run stops there.
# Usage: tools/fuzz.sh [SECONDS] [picture|packet]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
what=${2:-picture}
case "$what" in
picture) seeds=tests/fuzz/corpus grown=build-fuzz/corpus ;;
packet) seeds=tests/fuzz/packet_corpus grown=build-fuzz/packet_corpus ;;
*) echo "tools/fuzz.sh: fuzz 'picture' or 'packet', not '$what'" >&2; exit 2 ;;
esac
bash tools/install-packages.sh cmake make pkg-config liballegro4-dev libstartup-notification0-dev libenet-dev libminiupnpc-dev libnatpmp-dev \
    clang libclang-rt-14-dev
cmake -S . -B build-fuzz -DBUILD_TESTING=OFF -DRALLY_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
cmake --build build-fuzz --target "${what}_fuzzer"
mkdir -p "$grown"
"build-fuzz/tests/fuzz/${what}_fuzzer" -max_total_time="$seconds" -timeout=2 -artifact_prefix=build-fuzz/ \
    "$grown" "$seeds"
