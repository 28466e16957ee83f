#!/usr/bin/env bash
# Makes the README's picture of the image viewer, docs/images/viewer.png (or
# the file named): builds the virtual detector and viewer-screenshot, then
# runs it under Xvfb, in a network namespace with only loopback where the
# machine allows one. viewer-screenshot runs the console's own main window
# and viewer against the virtual detector, takes one phantom exposure and
# saves the viewer's window as the X server shows it (and, with a second
# file named, the main window).
# Usage: scripts/viewer-screenshot.sh [OUTPUT.png [MAIN_WINDOW.png]]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$top/docs/images/viewer.png}"
"$top/scripts/build.sh" "$top/build" -- virtual-detector viewer-screenshot
mkdir -p "$(dirname "$out")"
# A drive C of its own, set up as a new workstation's: no settings of this
# machine's console are read or changed.
drive="$(mktemp -d)"
trap 'rm -rf "$drive"' EXIT
"$top/scripts/first-run.sh" --drive-c "$drive" >/dev/null
run=(xvfb-run -a -s "-screen 0 1320x940x24" "$top/build/bin/viewer-screenshot" "$drive" "$out"
  "${@:2}")
if "$top/scripts/in-loopback-netns.sh" true 2>/dev/null; then
  run=("$top/scripts/in-loopback-netns.sh" "${run[@]}")
fi
"${run[@]}"
echo "viewer-screenshot: wrote $out"
