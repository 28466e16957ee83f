#!/usr/bin/env bash
# Installs what is missing, builds, and starts the console against a virtual
# detector on loopback. Without a display it runs under xvfb-run.
# Extra arguments go to the console (e.g. --drive-c DIR, or --detector
# HOST[:PORT] to use that detector instead of the virtual one).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/install-deps.sh"
# Every program the README names.
"$top/scripts/build.sh" "$top/build" -- vela virtual-detector vela-frame zelvar_expose
# A new workstation gets the parameter file and correction folder a delivered
# detector comes with; existing files are never touched.
"$top/scripts/first-run.sh" "$@"

bin="$top/build/bin"
detector=(--virtual-detector)
for argument in "$@"; do
  case "$argument" in --detector|--detector=*) detector=() ;; esac
done
console=("$bin/vela" ${detector[@]+"${detector[@]}"} "$@")
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display; starting the console under xvfb-run"
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "${console[@]}"
fi
exec "${console[@]}"
