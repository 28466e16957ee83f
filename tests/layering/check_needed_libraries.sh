#!/usr/bin/env bash
# Fails when an executable needs a shared library it must not: the linker's
# view of the layers, beside the include check of check_layering.sh.
# Usage: check_needed_libraries.sh BINARY FORBIDDEN_REGEX
set -euo pipefail
binary="$1"
forbidden="$2"
needed="$(readelf -d "$binary" | sed -nE 's/.*\(NEEDED\).*\[(.*)\]/\1/p')"
if [ -z "$needed" ]; then
  echo "needed libraries: readelf found none in $binary" >&2
  exit 1
fi
bad="$(grep -E "$forbidden" <<<"$needed" || true)"
if [ -n "$bad" ]; then
  echo "needed libraries: $(basename "$binary") needs $(tr '\n' ' ' <<<"$bad")" >&2
  exit 1
fi
echo "needed libraries: $(basename "$binary") needs none of $forbidden"
