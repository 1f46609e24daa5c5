#!/usr/bin/env bash
# Checks the direction of the layers (ARCHITECTURE.md): every library includes only its own headers and
# those of the layers below it, always by root-relative path ("engine/Node.h", never "Node.h"); only the
# user-interface layer and the report drawing library include Qt; the forms library's sub-folders include
# one way (FORMS_SUBLAYERS); and each library's CMake target_link_libraries (and the LIBS of kalvor_test)
# names only libraries it may include, with Qt's targets linked only by the Qt layers; and that no folder of
# sources or of a CMakeLists.txt lies outside the layers it knows. Prints each offending line and fails;
# silent when all is well.
# Usage: scripts/check-layers.sh (from anywhere; the test command runs it first).
set -euo pipefail
cd "$(dirname "$0")/.."

# Include roots: the first folder of a quoted include (or its first two, where a library's root is a
# sub-folder of another's: "reports/model") names the library it belongs to.
declare -A LIB_OF=(
  [core]=foundation [vx]=foundation [sql]=foundation
  [engine]=engine [storage]=storage [nodesets]=nodesets [server]=server [workspaces]=workspaces
  [script]=script
  [domain]=domain
  [definitions]=forms [filled]=forms [catalogue]=forms [node]=forms [scripts]=forms
  [forms]=forms  # the forms library's test fixtures: "forms/tests/<Fixture>.h"
  [controls]=ui [bridge]=ui [dbforms]=ui [demo]=ui
  [explorer/core]=ui_explorer_core  # the explorer's Qt-free cores: "explorer/core/<Unit>.h"
  [explorer]=ui  # the explorer's Qt views: "explorer/<Unit>.h"
  [windows/core]=ui_windows_core  # the windows' Qt-free rules: "windows/core/<Unit>.h"
  [windows]=ui  # the program's windows: "windows/<Unit>.h"
  [ui]=ui  # the ui library's test fixtures: "ui/tests/<Fixture>.h"
  [reports/model]=reports_model [reports/drawing]=reports_drawing
  [reports]=reports_model  # the report tests' fixtures: "reports/tests/<Fixture>.h"
  [lists]=lists
  [aggregation]=aggregation
  [builders]=builders
  [app/core]=app_core  # the program's Qt-free rules: "app/core/<Unit>.h"
  [app/update]=app_update  # the update manifest and the update engine's rules: "app/update/<Unit>.h"
  [app]=app  # the program's windows: "app/<Unit>.h"
  [documents/core]=documents_core [documents]=documents  # the form windows: "documents/<Unit>.h"
  [pitwizard/core]=pitwizard_core  # the PIT wizard's Qt-free records, store and rules: "pitwizard/core/<Unit>.h"
  [pitwizard]=pitwizard  # the PIT wizard's dialogs: "pitwizard/<Unit>.h"
  [efiling/core]=efiling_core  # electronic filing's Qt-free part: "efiling/core/<Unit>.h"
  [efiling]=efiling  # the sending window: "efiling/<Unit>.h"
  [oxrtool]=tools [aggdump]=tools [defsdb]=tools [bench]=bench
  [updater/journal]=ulvendor_journal  # the install journal the updater and the program share: "updater/journal/<Unit>.h"
  [updater]=ulvendor_core  # the updater's core and its test fixtures: "updater/<Unit>.h"
  [tools]=tools  # the tools' test fixtures: "tools/tests/<Fixture>.h"
)
# Each folder and the libraries its files may include and its CMake targets may link (itself included),
# lowest layer first. A file belongs to the most specific folder that holds it.
LAYERS=(
  # The install journal of the updater, which the program recovers too: one library under both, linking nothing.
  "updater/journal:ulvendor_journal"
  "foundation:foundation"
  "database/engine:foundation engine"
  "database/storage:foundation engine storage"
  "database/nodesets:foundation engine storage nodesets"
  "database/server:foundation engine storage nodesets server"
  "database/workspaces:foundation engine storage nodesets server workspaces"
  "platform/script:foundation script"
  "domain:foundation engine storage nodesets server workspaces domain"
  "forms:foundation engine storage nodesets server workspaces domain script forms"
  "reports/model:foundation engine storage nodesets server workspaces domain script forms reports_model"
  "reports/drawing:foundation engine storage nodesets server workspaces domain script forms reports_model reports_drawing"
  # The tests and the picture tool of both report libraries.
  "reports:foundation engine storage nodesets server workspaces domain script forms reports_model reports_drawing"
  "lists:foundation engine storage nodesets server workspaces domain script forms reports_model lists"
  # The lists' tests that draw with Qt link the drawing library themselves; the lists library does not.
  "lists/tests/drawing:foundation engine storage nodesets server workspaces domain script forms reports_model reports_drawing lists"
  "aggregation:foundation engine storage nodesets server workspaces domain script forms reports_model lists aggregation"
  # The declaration builders and the VAT register printout fill forms and lay reports out from the aggregators.
  "builders:foundation engine storage nodesets server workspaces domain script forms reports_model lists aggregation builders"
  # The builders' tests that draw the printout with Qt link the drawing library themselves.
  "builders/tests/drawing:foundation engine storage nodesets server workspaces domain script forms reports_model reports_drawing lists aggregation builders"
  # The explorer's cores (templates, view builders) sit below the Qt layer and include no Qt.
  "ui/explorer/core:foundation engine storage nodesets server workspaces domain script forms reports_model lists ui_explorer_core"
  # The windows' rules sit above the explorer's cores and below the Qt layer, and include no Qt.
  "ui/windows/core:foundation engine storage nodesets server workspaces domain script forms reports_model lists ui_explorer_core ui_windows_core"
  "ui:foundation engine storage nodesets server workspaces domain script forms reports_model reports_drawing lists aggregation builders ui_explorer_core ui_windows_core ui"
  # The update manifest and the update engine's rules need only the foundation, the LZMA container and the
  # updater's install journal (the program recovers a journal the updater left by the updater's own rules).
  "app/update:foundation engine ulvendor_journal app_update"
  # The install tests run the updater's core beside the engine.
  "app/update/tests:foundation engine ulvendor_journal app_update ulvendor_core"
  # The program's Qt-free rules and application object sit above the windows' cores and include no Qt.
  "app/core:foundation engine storage nodesets server workspaces domain script forms reports_model lists aggregation builders ui_explorer_core ui_windows_core app_core app_update"
  # The form windows: their Qt-free rules, then the Qt library over them.
  "documents/core:foundation engine storage nodesets server workspaces domain script forms reports_model lists aggregation builders ui_explorer_core ui_windows_core app_core documents_core app_update"
  "documents:foundation engine storage nodesets server workspaces domain script forms reports_model reports_drawing lists aggregation builders ui_explorer_core ui_windows_core ui app_core documents_core documents app_update"
  # The PIT wizard's Qt-free records, answer store and rules, above the form windows' cores.
  "pitwizard/core:foundation engine storage nodesets server workspaces domain script forms reports_model lists aggregation builders ui_explorer_core ui_windows_core app_core documents_core pitwizard_core"
  # The PIT wizard's dialogs: Qt over the user-interface layer and the wizard's Qt-free core.
  "pitwizard:foundation engine storage nodesets server workspaces domain script forms reports_model reports_drawing lists aggregation builders ui_explorer_core ui_windows_core ui app_core documents_core pitwizard_core pitwizard"
  # Electronic filing's Qt-free part: the XML frame and the schema walk over the filled forms.
  "efiling/core:foundation engine storage nodesets server workspaces domain script forms reports_model lists aggregation builders efiling_core"
  # The sending window: Qt over the user-interface layer and electronic filing's Qt-free part, above the form
  # windows.
  "efiling:foundation engine storage nodesets server workspaces domain script forms reports_model reports_drawing lists aggregation builders ui_explorer_core ui_windows_core ui app_core documents_core documents efiling_core efiling"
  # The program: its windows over the user-interface layer and the form windows, start-up and kvmain.
  "app:foundation engine storage nodesets server workspaces domain script forms reports_model reports_drawing lists aggregation builders ui_explorer_core ui_windows_core ui app_core documents_core documents pitwizard_core pitwizard efiling_core efiling app app_update"
  "tools:foundation engine storage nodesets server workspaces domain script forms aggregation tools"
  # The updater links nothing of the program: only its own and the install journal it shares with it.
  "updater:ulvendor_journal ulvendor_core"
)
# The folders that may include and link Qt.
QT_LAYERS=" ui reports/drawing reports app documents pitwizard efiling "
# The forms library's sub-folders, lowest first: each includes only its own and earlier ones.
FORMS_SUBLAYERS=(definitions node filled catalogue scripts)
# CMake targets that are not their folder's library, and the library each counts as.
declare -A TARGET_LIB=(
  [domain_fixture]=domain [uidemo_windows]=ui [aggdumplib]=tools [uidemo_editors]=ui [oxrsource]=tools [defsdbsource]=tools
  [aggregation_fixture]=aggregation
)
# CMake targets whose layer is a sub-folder of the folder whose CMakeLists.txt makes them.
declare -A TARGET_FOLDER=(
  [reports_model]=reports/model [reports_drawing]=reports/drawing [lists_drawing_tests]=lists/tests/drawing
  [builders_drawing_tests]=builders/tests/drawing [pitwizard_core]=pitwizard/core
  [app_update_tests]=app/update/tests
)

declare -A ALLOWED=()
for layer in "${LAYERS[@]}"; do ALLOWED[${layer%%:*}]=" ${layer#*:} "; done
declare -A KNOWN_LIB=()
for lib in "${LIB_OF[@]}" "${TARGET_LIB[@]}"; do KNOWN_LIB[$lib]=1; done

# The layer folders inside each layer folder: their files belong to them, not to the outer one.
declare -A INNER=()
for folder in "${!ALLOWED[@]}"; do
  for other in "${!ALLOWED[@]}"; do
    [[ $other == "$folder"/* ]] && INNER[$folder]+=" $other"
  done
done

status=0
for layer in "${LAYERS[@]}"; do
  folder=${layer%%:*}
  allowed=${ALLOWED[$folder]}
  while IFS= read -r hit; do
    file=${hit%%:*}
    rest=${hit#*:}
    line=${rest%%:*}
    text=${rest#*:}
    for inner in ${INNER[$folder]:-}; do
      [[ $file == "$inner"/* ]] && continue 2
    done
    if [[ $text =~ \#[[:space:]]*include[[:space:]]*\<Q ]]; then
      [[ $QT_LAYERS == *" $folder "* ]] && continue
      echo "$file:$line: Qt outside the user-interface layer and the report drawing: $text"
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
    rest=${path#*/}
    lib=""
    [[ $rest == */* ]] && lib=${LIB_OF[$root/${rest%%/*}]:-}
    [[ -z $lib ]] && lib=${LIB_OF[$root]:-}
    if [[ -z $lib ]]; then
      echo "$file:$line: include from an unknown root '$root': $text"
      status=1
    elif [[ $allowed != *" $lib "* ]]; then
      echo "$file:$line: $folder may not include $lib (not a layer below it): $text"
      status=1
    fi
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include' --include='*.h' --include='*.cpp' "$folder" || true)
done

# The forms sub-layers.
for ((i = 0; i < ${#FORMS_SUBLAYERS[@]}; ++i)); do
  sub=${FORMS_SUBLAYERS[$i]}
  later=" ${FORMS_SUBLAYERS[*]:$((i + 1))} "
  while IFS= read -r hit; do
    [[ $hit =~ \#[[:space:]]*include[[:space:]]*\"([^/\"]*)/ ]] || continue
    if [[ $later == *" ${BASH_REMATCH[1]} "* ]]; then
      file=${hit%%:*}
      rest=${hit#*:}
      echo "$file:${rest%%:*}: forms/$sub may not include ${BASH_REMATCH[1]}/ (a later sub-layer of forms): ${rest#*:}"
      status=1
    fi
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include' --include='*.h' --include='*.cpp' "forms/$sub" || true)
done

# The links of each library, its tests and tools (benchmarks and fuzz targets may link any library).
for folder in "${!ALLOWED[@]}"; do
  cmake_file=$folder/CMakeLists.txt
  [[ -f $cmake_file ]] || continue
  # One statement a line: comments dropped, each call joined onto one line.
  while IFS= read -r statement; do
    [[ $statement =~ ^(target_link_libraries|kalvor_test)\(([^\)]*)\) ]] || continue
    command=${BASH_REMATCH[1]}
    read -r -a words <<<"${BASH_REMATCH[2]}"
    target=${words[0]}
    [[ $target == \$* ]] && continue
    target_folder=${TARGET_FOLDER[$target]:-$folder}
    allowed=${ALLOWED[$target_folder]}
    links=()
    if [[ $command == kalvor_test ]]; then
      in_libs=0
      for word in "${words[@]:1}"; do
        case $word in
          LIBS) in_libs=1 ;;
          SOURCES) in_libs=0 ;;
          *) ((in_libs)) && links+=("$word") ;;
        esac
      done
    else
      links=("${words[@]:1}")
    fi
    for item in "${links[@]}"; do
      case $item in PUBLIC | PRIVATE | INTERFACE | \$*) continue ;; esac
      if [[ $item == Qt6::* || $item == *QT6* ]]; then
        if [[ $QT_LAYERS != *" $target_folder "* ]]; then
          echo "$cmake_file: $target ($target_folder) links Qt outside the Qt layers: $item"
          status=1
        fi
        continue
      fi
      [[ $item == *::* ]] && continue  # a package's imported target
      lib=${TARGET_LIB[$item]:-$item}
      if [[ -z ${KNOWN_LIB[$lib]:-} ]]; then
        echo "$cmake_file: $target links an unknown library: $item"
        status=1
      elif [[ $allowed != *" $lib "* ]]; then
        echo "$cmake_file: $target ($target_folder) may not link $item (not a layer below it)"
        status=1
      fi
    done
  done < <(sed -e 's/#.*//' "$cmake_file" | tr '\n' ' ' | sed -E 's/\)/)\n/g' | sed -E 's/^[[:space:]]+//; s/[[:space:]]+/ /g; s/\( /(/')
done

# Every folder of sources, and every folder of a CMakeLists.txt, belongs to a layer folder above (benchmarks,
# fuzz targets and the top level aside): a library the check does not know would go unchecked.
declare -A UNKNOWN=()
while IFS= read -r file; do
  file=${file#./}
  folder=${file%/*}
  [[ $folder == "$file" ]] && continue  # the top level
  case $folder in bench | bench/* | fuzz | fuzz/*) continue ;; esac
  if [[ ${file##*/} == CMakeLists.txt ]]; then
    [[ -n ${ALLOWED[$folder]:-} ]] || UNKNOWN[$folder]=1
    continue
  fi
  known=0
  for layer in "${!ALLOWED[@]}"; do
    if [[ $folder == "$layer" || $folder == "$layer"/* ]]; then
      known=1
      break
    fi
  done
  ((known)) || UNKNOWN[$folder]=1
done < <(find . \( -path ./.git -o -path ./build \) -prune -o \( -name '*.h' -o -name '*.cpp' -o -name CMakeLists.txt \) \
  -type f -print)
for folder in "${!UNKNOWN[@]}"; do
  echo "$folder: a library folder the layer check does not know (add it to LAYERS)"
  status=1
done

# Benchmarks and fuzz targets may include any library, but by root-relative paths too.
while IFS= read -r hit; do
  echo "${hit}: bare include (write it from its library's root)"
  status=1
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^/"]*"' --include='*.h' --include='*.cpp' bench fuzz || true)
exit $status
