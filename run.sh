#!/usr/bin/env bash
# Installs what is missing, builds, and starts the station in the current directory's settings.
# Usage: ./run.sh [plavex arguments...]   (settings: ./ZuderazOzariru.ini, optional)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
(cd "$here" && tools/install-deps.sh build && tools/build.sh build)
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  export QT_QPA_PLATFORM=offscreen
fi
exec "$here/build/plavex" "$@"
