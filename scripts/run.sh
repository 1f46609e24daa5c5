#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it on its embedded local database.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

BUILD=build/release
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKALVOR_TESTS=OFF -DKALVOR_BENCH=OFF >/dev/null
cmake --build "$BUILD" -j "$(nproc)"

if [ -x "$BUILD/app/kvmain" ]; then
  exec "$BUILD/app/kvmain" "$@"
fi
echo "Kalvor: there is no program (kvmain); only its libraries and their tests are built." >&2
exit 1
