#!/usr/bin/env bash
# The layer check (scripts/check-layers.sh) on a copy of the tree's sources with faults planted: an include
# of the domain and one of Qt in the updater, an include of the engine in the updater's tests, and a library
# folder the check does not know (sources and a CMakeLists.txt). The check must fail and name each planted
# fault, and nothing else (so the tree itself passes). Run by CTest (the root CMakeLists.txt).
set -euo pipefail
source_root=$(cd "$(dirname "$0")/../.." && pwd)
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT

# The files the check reads.
(cd "$source_root" && find . \( -path ./.git -o -path ./build \) -prune -o \
  \( -name '*.h' -o -name '*.cpp' -o -name CMakeLists.txt \) -type f -print0 | tar --null -T - -cf -) |
  tar -C "$copy" -xf -
mkdir -p "$copy/scripts"
cp "$source_root/scripts/check-layers.sh" "$copy/scripts/"

printf '#include "domain/Klient.h"\n#include <QWidget>\n' >"$copy/updater/Planted.cpp"
printf '#include "engine/Node.h"\n' >"$copy/updater/tests/PlantedTest.cpp"
mkdir -p "$copy/newlib" "$copy/platform/newtool"
printf '#include "core/Variant.h"\n' >"$copy/newlib/Thing.cpp"
printf 'add_library(newtool STATIC Tool.cpp)\n' >"$copy/platform/newtool/CMakeLists.txt"

status=0
output=$(bash "$copy/scripts/check-layers.sh" 2>&1) || status=$?
expected=(
  "updater/Planted.cpp:1: updater may not include domain (not a layer below it): #include \"domain/Klient.h\""
  "updater/Planted.cpp:2: Qt outside the user-interface layer and the report drawing: #include <QWidget>"
  "updater/tests/PlantedTest.cpp:1: updater may not include engine (not a layer below it): #include \"engine/Node.h\""
  "newlib: a library folder the layer check does not know (add it to LAYERS)"
  "platform/newtool: a library folder the layer check does not know (add it to LAYERS)"
)
failed=0
if ((status != 1)); then
  echo "check-layers-test: the check ended with $status, not 1"
  failed=1
fi
for line in "${expected[@]}"; do
  if ! grep -qxF -- "$line" <<<"$output"; then
    echo "check-layers-test: missing: $line"
    failed=1
  fi
done
if (($(grep -c . <<<"$output") != ${#expected[@]})); then
  echo "check-layers-test: the report is not exactly the planted faults:"
  failed=1
fi
if ((failed)); then
  echo "$output"
  exit 1
fi
