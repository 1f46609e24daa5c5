#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it (kvmain) on the user's data folder
# ($XDG_DATA_HOME/Kalvor): the first start creates the configuration and the embedded local database, later
# starts open the same data. Without a display (no DISPLAY or WAYLAND_DISPLAY, no QT_QPA_PLATFORM) the
# program runs under Xvfb. Usage: scripts/run.sh
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

# What the program needs to run beside what the build needs: Qt's platform plug-ins (the X11 one among
# them); Qt's own Polish texts (its dialogs' and edits' menus); p11-kit's proxy module, through which the
# sending window offers the certificates of the user's PKCS#11 tokens; Xvfb when there is no display.
RUN_PACKAGES=(qt6-qpa-plugins qt6-translations-l10n p11-kit-modules)
HEADLESS=0
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
  HEADLESS=1
  RUN_PACKAGES+=(xvfb xauth)
fi
source scripts/setup.sh
install_missing_packages "${RUN_PACKAGES[@]}"

BUILD=build/release
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKALVOR_TESTS=OFF -DKALVOR_BENCH=OFF >/dev/null
source scripts/jobs.sh
cmake --build "$BUILD" -j "$JOBS" --target kvmain

if ((HEADLESS)); then
  echo "Kalvor: no display; the program runs under Xvfb." >&2
  exec xvfb-run -a "$BUILD/program/kvmain" "$@"
fi
exec "$BUILD/program/kvmain" "$@"
