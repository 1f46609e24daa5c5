#!/usr/bin/env bash
# Checks the direction of includes: every library includes only its own headers and those of the layers
# below it (ARCHITECTURE.md), always by root-relative path ("engine/Node.h", never "Node.h"), and only the
# user-interface and report layers include Qt. Prints each offending line and fails; silent when all is well.
# Usage: scripts/check-layers.sh (from anywhere; the test command runs it first).
set -euo pipefail
cd "$(dirname "$0")/.."

# Include roots: the first folder of a quoted include names the library it belongs to.
declare -A LIB_OF=(
  [core]=foundation [vx]=foundation [sql]=foundation
  [engine]=engine [storage]=storage [nodesets]=nodesets [server]=server [workspaces]=workspaces
  [script]=script
  [domain]=domain
  [definitions]=forms [filled]=forms [catalogue]=forms [node]=forms [scripts]=forms
  [forms]=forms  # the forms library's test fixtures: "forms/tests/<Fixture>.h"
  [controls]=ui [bridge]=ui [dbforms]=ui [demo]=ui
  [ui]=ui  # the ui library's test fixtures: "ui/tests/<Fixture>.h"
  [reports]=reports
  [lists]=lists
  [oxrtool]=tools [bench]=bench
)
# Each library's folder and the libraries it may include (itself included), lowest layer first.
LAYERS=(
  "foundation:foundation"
  "database/engine:foundation engine"
  "database/storage:foundation engine storage"
  "database/nodesets:foundation engine storage nodesets"
  "database/server:foundation engine storage nodesets server"
  "database/workspaces:foundation engine storage nodesets server workspaces"
  "platform/script:foundation script"
  "domain:foundation engine storage nodesets server workspaces domain"
  "forms:foundation engine storage nodesets server workspaces domain script forms"
  "reports:foundation engine storage nodesets server workspaces domain script forms reports"
  "lists:foundation engine storage nodesets server workspaces domain script forms reports lists"
  "ui:foundation engine storage nodesets server workspaces domain script forms reports lists ui"
  "tools:foundation engine storage nodesets server workspaces domain script forms tools"
)
# The layers that may include Qt.
QT_LAYERS=" ui reports "

status=0
for layer in "${LAYERS[@]}"; do
  folder=${layer%%:*}
  allowed=" ${layer#*:} "
  while IFS= read -r hit; do
    file=${hit%%:*}
    rest=${hit#*:}
    line=${rest%%:*}
    text=${rest#*:}
    if [[ $text =~ \#[[:space:]]*include[[:space:]]*\<Q ]]; then
      [[ $QT_LAYERS == *" $folder "* ]] && continue
      echo "$file:$line: Qt outside the user-interface layer: $text"
      status=1
      continue
    fi
    [[ $text =~ \#[[:space:]]*include[[:space:]]*\"([^\"]*)\" ]] || continue
    path=${BASH_REMATCH[1]}
    if [[ $path != */* ]]; then
      echo "$file:$line: bare include (write it from its library's root): $text"
      status=1
      continue
    fi
    root=${path%%/*}
    lib=${LIB_OF[$root]:-}
    if [[ -z $lib ]]; then
      echo "$file:$line: include from an unknown root '$root': $text"
      status=1
    elif [[ $allowed != *" $lib "* ]]; then
      echo "$file:$line: $folder may not include $lib (a later layer): $text"
      status=1
    fi
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include' --include='*.h' --include='*.cpp' "$folder" || true)
done
# Benchmarks and fuzz targets may include any library, but by root-relative paths too.
while IFS= read -r hit; do
  echo "${hit}: bare include (write it from its library's root)"
  status=1
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^/"]*"' --include='*.h' --include='*.cpp' bench fuzz || true)
exit $status
