#!/usr/bin/env bash
# Optimised build in build/: the tool is build/corvane-gravlin, the stand-in services
# build/corvane-gravlin-sandbox.
set -euo pipefail
cd "$(dirname "$0")/.."
# ccache keys on paths relative to the checkout, so another clone of the same commit hits too.
export CCACHE_BASEDIR="$PWD"
werror=OFF
[ -n "${CI:-}" ] && werror=ON
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DGRAVLIN_WERROR="$werror" >/dev/null
cmake --build build "$@"
