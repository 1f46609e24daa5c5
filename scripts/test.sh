#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and UndefinedBehaviorSanitizer,
# runs the fuzz targets briefly and then the whole test suite. The test build is unoptimised: it compiles in
# half the time of -O1, and the suite runs in well under two minutes either way. Its debug information is
# the line tables (-g1): the sanitizers' reports name every frame's file and line, and the build is faster.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

# Includes and links run only downwards through the layers, includes by root-relative paths.
bash scripts/check-layers.sh

BUILD=build/test
source scripts/jobs.sh
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKALVOR_SANITIZE=ON \
  -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1" >/dev/null
cmake --build "$BUILD" -j "$JOBS"

# The fuzz targets of fuzz/ (parameter blocks, packets, the LZMA container, incoming protocol messages ...),
# briefly each.
bash scripts/fuzz.sh "${KALVOR_FUZZ_SECONDS:-15}"

# The tests render with only the fonts the set-up installs (the ctest environment of every test says the
# same; the build writes the file).
export FONTCONFIG_FILE="$PWD/$BUILD/test-fonts.conf"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS" --timeout 600
