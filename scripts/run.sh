#!/usr/bin/env bash
# Installs what is missing, builds, and starts the console against a virtual
# detector on loopback. Without a display it runs under xvfb-run.
# Extra arguments go to the console (e.g. --drive-c DIR, or --detector
# HOST[:PORT] to use that detector instead of the virtual one).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"

usage() {
  cat <<'EOF'
Usage: scripts/run.sh [CONSOLE OPTIONS...]
       scripts/run.sh --help

Installs the Debian packages that are missing (as root), builds the console
into build/, runs the first-run set-up of the data folder (scripts/first-run.sh:
the register words, the correction folder and, on a new data folder, the
administrator login of a new install: ID admin, password tobrun), then starts
the console with --virtual-detector, under xvfb-run when there is no display.

CONSOLE OPTIONS go to the console (build/bin/vela):
  --drive-c DIR           the folder that stands for drive C: (also used by the
                          first-run set-up)
  --detector HOST[:PORT]  use that detector instead of the virtual one
Without --detector the console gets --virtual-detector. See "Launch options"
in README.md, or build/bin/vela --help once it is built.
EOF
}
# Help needs nothing built, written or shown.
for argument in "$@"; do
  case "$argument" in
    -h|--help) usage; exit 0 ;;
  esac
done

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
