#!/usr/bin/env bash
# Fails when an #include "folder/..." points up the console's layers:
#   platform <- resources <- core <- registers <- calibration <- imaging
#   <- detector <- app
# and beside them the image viewer, on the platform alone:
#   platform <- viewer <- archive_console <- app
# archive_console/ (frames out of the console) also on resources/ and core/, and
# xray_generator/ (the virtual X-ray generator window) on nothing of the console;
# quality_window/ (the Detector QA window), on calibration/ and below;
# only app/ includes any of these.
# A folder may include its own headers and those of the folders below it.
# Rules that stand out: nothing outside app/ and tests/ includes "app/";
# platform/ includes neither a console folder nor resources/; the platform's
# base and core/ include nothing of the platform's dialog layer (they link no
# widgets); control ids live beside the dialog templates, in resources/
# (*_ids.h), and an id header includes nothing but platform/dialog_ids.h; and
# each folder's library links exactly the libraries of ours it includes.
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
  [viewer]="platform viewer"
  [archive_console]="platform resources core viewer archive_console"
  [xray_generator]="platform xray_generator"
  [quality_window]="platform resources core registers calibration quality_window"
)
console_folders="platform resources core registers calibration imaging detector viewer archive_console xray_generator quality_window app"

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
    report "$file includes \"$target\", which is above $folder/"
  done < <(grep -E '^#include "[^"]+"' "$file" || true)
done < <(git ls-files -- platform resources core registers calibration imaging detector viewer \
  archive_console xray_generator quality_window | grep -E '\.(h|cpp)$' || find platform resources core registers calibration \
  imaging detector viewer archive_console xray_generator quality_window -name '*.h' -o -name '*.cpp')

# The platform's base (the files of vela_files and vela_platform_base in
# platform/CMakeLists.txt) needs no widgets: neither it nor core/ includes a
# header of the platform's dialog layer.
base_files=" $(sed -nE '/^set\(VELA_(FILES|PLATFORM_BASE)_SOURCES/,/\)/p' platform/CMakeLists.txt |
  grep -oE '[a-z_]+\.(h|cpp)' | sed -E 's/\.(h|cpp)$//' | sort -u | tr '\n' ' ') "
while IFS= read -r file; do
  name="${file#platform/}"
  name="${name%.*}"
  [ "${file%%/*}" = core ] || case "$base_files" in *" $name "*) ;; *) continue ;; esac
  while IFS= read -r target; do
    stem="${target#platform/}"
    case "$base_files" in *" ${stem%.*} "*) continue ;; esac
    report "$file includes \"$target\" of the platform's dialog layer; it needs no widgets"
  done < <(sed -nE 's/^#include "(platform\/[^"]+)".*/\1/p' "$file")
done < <(ls platform/*.h platform/*.cpp core/*.h core/*.cpp)

# Each folder's library links the libraries of ours whose headers it
# includes, and no other: the linker sees the same layers as the includes.
our_folders="platform resources core registers calibration imaging detector viewer archive_console xray_generator app
  audit kernels archive_io image_quality"
for folder in resources core registers calibration imaging detector viewer archive_console xray_generator app; do
  included=" $(cat "$folder"/*.h "$folder"/*.cpp 2>/dev/null |
    sed -nE 's/^#include "([a-z_]+)\/[^"]+".*/\1/p' | sort -u | tr '\n' ' ') "
  linked=" $(sed -nE "/target_link_libraries\(vela_$folder /,/\)/p" "$folder/CMakeLists.txt" |
    grep -oE 'vela_[a-z_]+' | sed -E 's/^vela_//; s/^(platform_base|files)$/platform/' | sort -u |
    tr '\n' ' ') "
  for other in $our_folders; do
    [ "$other" = "$folder" ] && continue
    inc=no link=no
    case "$included" in *" $other "*) inc=yes ;; esac
    case "$linked" in *" $other "*) link=yes ;; esac
    [ "$inc" = yes ] && [ "$link" = no ] && report "$folder/ includes $other/ but its library does not link it"
    [ "$inc" = no ] && [ "$link" = yes ] && report "$folder/'s library links $other/, whose headers it never includes"
  done
done

# Ids beside the templates: an id header anywhere else in the console is one
# a template would have to reach up for.
while IFS= read -r file; do
  case "$file" in resources/*_ids.h | platform/dialog_ids.h) ;; *) report "$file: control ids live in resources/, beside the templates" ;; esac
done < <(ls -- */*_ids.h 2>/dev/null | grep -E "^($(tr ' ' '|' <<<"$console_folders"))/" || true)

if [ "$failures" -gt 0 ]; then
  echo "layering: $failures include(s) or link(s) point up the layers or past them" >&2
  exit 1
fi
echo "layering: every console folder includes and links only itself and what it uses below it"
