#!/usr/bin/env bash
# Configures (once) and builds incrementally. Usage: tools/build.sh BUILD_DIR [cmake options...]
set -euo pipefail
dir=$1; shift
gen=()
command -v ninja >/dev/null 2>&1 && gen=(-G Ninja)
if [ ! -f "$dir/CMakeCache.txt" ]; then
  cmake -S . -B "$dir" "${gen[@]}" "$@" >/dev/null
else
  cmake -S . -B "$dir" "$@" >/dev/null
fi
cmake --build "$dir" -j "${PLAVEX_JOBS:-$(nproc)}"
