#!/usr/bin/env bash
# Makes the README's pictures in docs/images (or the folder named): builds the
# virtual detector and walkthrough-screenshots, then runs it under Xvfb, in a
# network namespace with only loopback where the machine allows one, on a
# drive C of its own set up as a new workstation's, so no settings of this
# machine's console are read or changed. walkthrough-screenshots plays a
# first session through the console's controls: start-up, calibration, an
# exposure, the image viewer.
# Usage: scripts/screenshots.sh [OUTPUT_FOLDER]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$top/docs/images}"
"$top/scripts/build.sh" "$top/build" -- virtual-detector walkthrough-screenshots
mkdir -p "$out"
drive="$(mktemp -d)"
trap 'rm -rf "$drive"' EXIT
"$top/scripts/first-run.sh" --drive-c "$drive" >/dev/null
run=(xvfb-run -a -s "-screen 0 1600x1000x24" "$top/build/bin/walkthrough-screenshots" "$drive"
  "$out")
if "$top/scripts/in-loopback-netns.sh" true 2>/dev/null; then
  run=("$top/scripts/in-loopback-netns.sh" "${run[@]}")
fi
"${run[@]}"
