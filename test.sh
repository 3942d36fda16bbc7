#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.
# Usage: ./test.sh              the normal build (build/)
#        ./test.sh --sanitize   address and undefined-behaviour sanitizers (build-asan/)
#        ./test.sh --fuzz [S]   builds the libFuzzer targets with clang and runs each for S seconds (60)
# PLAVEX_WERROR=ON makes every compiler warning of the normal build an error (CI does).
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh test

mode=${1:-normal}
export QT_QPA_PLATFORM=offscreen
case "$mode" in
  normal)
    tools/build.sh build ${PLAVEX_WERROR:+-DPLAVEX_WERROR=$PLAVEX_WERROR}
    cd build && ctest --output-on-failure -j "$(nproc)" --timeout 600
    ;;
  --sanitize)
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp
    tools/build.sh build-asan -DPLAVEX_SANITIZE=ON -DPLAVEX_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
    cd build-asan && ctest --output-on-failure -j "$(nproc)" --timeout 900
    ;;
  --fuzz)
    seconds=${2:-60}
    CC=clang CXX=clang++ tools/build.sh build-fuzz -DPLAVEX_FUZZ=ON -DPLAVEX_BENCH=OFF
    tests/fuzz/run.sh build-fuzz "$seconds"
    ;;
  *) echo "usage: $0 [--sanitize | --fuzz [seconds]]" >&2; exit 2 ;;
esac
