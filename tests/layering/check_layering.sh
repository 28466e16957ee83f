#!/usr/bin/env bash
# Fails when an #include "folder/..." points up the console's layers:
#   platform <- resources <- core <- registers <- calibration <- imaging
#   <- detector <- app
# and beside them the image viewer, which stands on core alone:
#   platform <- core <- viewer <- app
# and export/ (frames out of the console: export from the viewer, the
# archive link), on the viewer and below:
#   platform <- resources <- core <- viewer <- export <- app
# and generator/ (the virtual X-ray generator window), on core/ and below;
# and quality_window/ (the Detector QA window), on calibration/ and below;
# only app/ includes any of these.
# A folder may include its own headers and those of the folders below it.
# Two rules stand out: nothing outside app/ and tests/ includes "app/", and
# platform/ includes neither a console folder nor resources/. The dialog
# templates in resources/ name their controls by the id headers beside the
# dialog classes (*_ids.h), which may therefore be included from there; an id
# header in turn includes nothing but platform/dialog_ids.h.
# Usage: check_layering.sh [SOURCE_ROOT]
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/../.." && pwd)}"
cd "$root"

declare -A below=(
  [platform]="platform"
  [resources]="platform resources"
  [core]="platform core"
  [registers]="platform resources core registers"
  [calibration]="platform resources core registers calibration"
  [imaging]="platform resources core registers calibration imaging"
  [detector]="platform resources core registers calibration imaging detector"
  [viewer]="platform core viewer"
  [export]="platform resources core viewer export"
  [generator]="platform resources core generator"
  [quality_window]="platform resources core registers calibration quality_window"
)
console_folders="platform resources core registers calibration imaging detector viewer export generator quality_window app"

failures=0
report() {
  echo "layering: $1" >&2
  failures=$((failures + 1))
}

while IFS= read -r file; do
  folder="${file%%/*}"
  while IFS= read -r line; do
    target="$(sed -E 's/^#include "([^"]+)".*/\1/' <<<"$line")"
    target_folder="${target%%/*}"
    [ "$target_folder" = "$target" ] && continue # a header of another library, no folder
    case " $console_folders " in *" $target_folder "*) ;; *) continue ;; esac
    if [[ "$file" == *_ids.h && "$target" != "platform/dialog_ids.h" ]]; then
      report "$file: an id header includes only platform/dialog_ids.h, not $target"
      continue
    fi
    case " ${below[$folder]} " in *" $target_folder "*) continue ;; esac
    if [ "$folder" = resources ] && [[ "$target" == *_ids.h ]]; then
      continue
    fi
    report "$file includes \"$target\", which is above $folder/"
  done < <(grep -E '^#include "[^"]+"' "$file" || true)
done < <(git ls-files -- platform resources core registers calibration imaging detector viewer \
  export generator quality_window | grep -E '\.(h|cpp)$' || find platform resources core registers calibration \
  imaging detector viewer export generator quality_window -name '*.h' -o -name '*.cpp')

if [ "$failures" -gt 0 ]; then
  echo "layering: $failures include(s) point up the layers" >&2
  exit 1
fi
echo "layering: every console folder includes only itself and the folders below it"
