#!/usr/bin/env bash
# Runs a command inside a fresh network namespace that has only loopback, so
# nothing it starts can reach any address but 127.0.0.1.
set -euo pipefail
if unshare --net true 2>/dev/null; then
  exec unshare --net bash -c 'ip link set lo up && exec "$@"' bash "$@"
fi
echo "in-loopback-netns: cannot create a network namespace (not root?); refusing to run tests outside one" >&2
exit 1
