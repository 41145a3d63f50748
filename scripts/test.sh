#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test with CTest: first the optimised build
# (leaving build/corvane-gravlin in place), then the tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer in build-asan/ (all but the end-to-end tests of the real binary).
set -euo pipefail
cd "$(dirname "$0")/.."
start=$(date +%s)

bash scripts/install-deps.sh
export CCACHE_BASEDIR="$PWD"
# Debug objects would otherwise be cached per checkout folder; a fresh clone reuses them too.
export CCACHE_NOHASHDIR=1
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DGRAVLIN_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 300

# Instrumented code is compiled at -O0 -g1 with asserts on (see CMakeLists.txt), whatever the
# build type; no benchmarks.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DGRAVLIN_WERROR=ON -DGRAVLIN_SANITIZE=ON -DGRAVLIN_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 600

echo "scripts/test.sh finished in $(( $(date +%s) - start ))s"
