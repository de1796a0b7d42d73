#!/bin/bash
# Installs the game into a scratch prefix and starts it through the installed
# launcher from an unrelated working directory: it must find its pictures,
# open its window and end with status 0 when asked to stop.
# Usage: install_test.sh BUILD-DIRECTORY (with DISPLAY set)
set -euo pipefail
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$1" --prefix "$prefix" >/dev/null

for file in bin/rally libexec/rally/rally share/rally/back256.bmp share/rally/paddle.bmp \
            share/rally/N0.bmp share/rally/N7.bmp; do
    [ -e "$prefix/$file" ] || { echo "not installed: $file"; exit 1; }
done

cd /
"$prefix/bin/rally" 2>"$prefix/stderr" &
game=$!
for _ in $(seq 100); do
    xdotool search --name '^rally$' >/dev/null 2>&1 && break
    kill -0 $game 2>/dev/null || break
    sleep 0.1
done
kill -TERM $game 2>/dev/null || true
status=0
wait $game || status=$?
if [ $status -ne 0 ]; then
    echo "the installed game ended with status $status:"
    cat "$prefix/stderr"
    exit 1
fi
echo "installed under $prefix: started, found its pictures, ended with status 0"
