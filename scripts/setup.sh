#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need (only those that are missing); with the
# argument "bench" also the peers the benchmarks are measured against. Sourced (scripts/run.sh), it only
# defines install_missing_packages.
# Usage: scripts/setup.sh [bench]
set -euo pipefail

# Installs those of the named Debian packages that are not installed (apt-get, through sudo when not root).
install_missing_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    local SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

[[ "${BASH_SOURCE[0]}" == "$0" ]] || return 0

PACKAGES=(
  g++ cmake ninja-build pkg-config ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  libicu-dev zlib1g-dev liblzma-dev nlohmann-json3-dev
  libsqlite3-dev sqlite3
  qt6-base-dev fonts-dejavu-core  # the rendered windows compared in the tests use DejaVu
  qt6-translations-l10n  # Qt's own Polish texts (qtbase_pl.qm): the program loads them, a test checks them
  fonts-liberation2  # metric-compatible with the forms' "Arial", "Times New Roman" and "Courier New"
  libpoppler-qt6-dev poppler-utils
  libssl-dev libxmlsec1-dev  # certificates, hashes, the filed declarations' XML signature
  libp11-dev softhsm2  # signing certificates on PKCS#11 tokens; the tests' token is SoftHSM's
  libcurl4-openssl-dev libarchive-dev  # HTTPS (updates, the tax gateway), 7z archives of updates
  lua5.4 liblua5.4-dev
  clang libclang-rt-14-dev
  xz-utils lzma-alone
)

# The database server's benchmark runs redis-benchmark against Debian's redis-server; the e-filing benchmarks
# set our XML beside xmllint's schema validation and our signature beside xmlsec1's; the update benchmark
# sets the program's downloads beside the curl program's (sha256sum is coreutils').
BENCH_PACKAGES=(redis-server redis-tools libxml2-utils xmlsec1 curl openssl jq)
[[ "${1:-}" == bench ]] && PACKAGES+=("${BENCH_PACKAGES[@]}")

install_missing_packages "${PACKAGES[@]}"
