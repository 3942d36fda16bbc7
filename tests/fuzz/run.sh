#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for the given time each.
# Usage: tests/fuzz/run.sh BUILD_DIR SECONDS
# The seed is fixed (FUZZ_SEED, default 1): as far as the targets are deterministic, a shorter or
# slower run explores a prefix of what a longer run with the same seed explored.
# Seeds come from tests/fuzz/corpus/<target>/ (left untouched); what the run finds goes into a
# scratch corpus, and any crash input into BUILD_DIR/fuzz-artifacts/.
set -euo pipefail
build=${1:?build directory}
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
artifacts=$(cd "$build" && pwd)/fuzz-artifacts
mkdir -p "$artifacts"

# Every libFuzzer program of the build, whatever its name: an executable that holds the entry.
mapfile -t targets < <(find "$build" -type f -perm -u+x -not -path '*/CMakeFiles/*' -size +10k \
                         -exec grep -l -a -m1 LLVMFuzzerTestOneInput {} + 2>/dev/null | sort)
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets in $build" >&2
  exit 1
fi

failed=0
for target in "${targets[@]}"; do
  name=$(basename "$target")
  scratch=$(mktemp -d)
  seeds=()
  [ -d "$here/corpus/$name" ] && seeds=("$here/corpus/$name")
  echo "== $name for ${seconds}s"
  if ! "$target" -seed="${FUZZ_SEED:-1}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -artifact_prefix="$artifacts/$name-" "$scratch" "${seeds[@]}"; then
    echo "!! $name failed; inputs in $artifacts" >&2
    failed=1
  fi
  rm -rf "$scratch"
done
exit $failed
