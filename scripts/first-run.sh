#!/usr/bin/env bash
# First-run set-up of a workstation's data folder, as an installer would do it:
# writes the parameter file with the register words a delivered detector is
# set up with, and names the calibration folder as the correction folder.
# Never overwrites either file; the console itself never writes them.
# When it creates the data folder it also writes the administrator login of
# a new install (resources/admin_default.ini, mode 0600), as the console's
# own first start would; a data folder that exists already is never given
# that widely known password again.
# Usage: scripts/first-run.sh [--drive-c DIR]   (the same drive C as the console's)
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"

drive_c=""
while [ $# -gt 0 ]; do
  case "$1" in
    --drive-c) drive_c="${2:?--drive-c needs a folder}"; shift 2 ;;
    --drive-c=*) drive_c="${1#--drive-c=}"; shift ;;
    *) shift ;;
  esac
done
if [ -z "$drive_c" ]; then
  # The console's default: $XDG_DATA_HOME when absolute, else ~/.local/share.
  if [ "${XDG_DATA_HOME:-}" != "" ] && [ "${XDG_DATA_HOME:0:1}" = "/" ]; then
    drive_c="$XDG_DATA_HOME/zelvar-master/drive_c"
  else
    drive_c="${HOME:-/tmp}/.local/share/zelvar-master/drive_c"
  fi
fi

data="$drive_c/DR_DATA"
calibration="$data/Calibration_data"
mkdir -p "$drive_c"
# The console finds its data folder whatever the letter case of its name.
new_data_folder=""
if [ -z "$(find "$drive_c" -mindepth 1 -maxdepth 1 -iname DR_DATA -print -quit)" ]; then
  mkdir "$data"
  new_data_folder=1
fi
mkdir -p "$calibration"

# Writes $2 to $1 only when nothing is there yet; the temporary name keeps a
# half-written file from ever standing in its place.
# $3 is the file's mode (644 unless given).
write_new() {
  local target="$1" content="$2" mode="${3:-644}" temporary
  if [ -e "$target" ] || [ -L "$target" ]; then
    echo "first-run: $target exists; left as it is"
    return
  fi
  temporary="$(mktemp "$(dirname "$target")/.first-run.XXXXXXXXXX")"
  printf '%s' "$content" > "$temporary"
  chmod "$mode" "$temporary"
  # -n: should a file have appeared meanwhile, it stays.
  mv -n "$temporary" "$target"
  rm -f "$temporary"
  echo "first-run: wrote $target"
}

# The words of a delivered detector: exposure period 2500 ms, options F1 and F4.
printf -v words '%s\r\n' \
  '[Zelvar_Config]' \
  'GateMode=1073741927' \
  'GateTimingValue=10485790' \
  'GeteTiming=163855560' \
  'ReadyTiming=262144200' \
  'ELTiming=-2146827288' \
  'ChargeTiming=263996' \
  'IRCustom=65536000' \
  'Option=18'
write_new "$calibration/zelvar.ini" "$words"

# The correction folder is the calibration folder itself; no line end, which
# would become part of the folder's name.
write_new "$data/calibrationsource.txt" 'C:\DR_DATA\Calibration_data'

if [ -n "$new_data_folder" ]; then
  # $(< ...) drops the file's last line end; the console writes it with one.
  write_new "$data/admin.ini" "$(< "$top/resources/admin_default.ini")"$'\n' 600
  echo "first-run: administrator login of a new install: ID admin, password tobrun;"
  echo "first-run: change it at the first administrator login or with: vela --set-admin-password"
fi
