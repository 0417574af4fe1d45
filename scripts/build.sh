#!/usr/bin/env bash
# Configures and builds one build folder: build.sh <folder> [extra CMake options...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$1"; shift
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # Share cached objects between checkouts of the project.
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
  # The test programs' precompiled header is cached only with these.
  export CCACHE_SLOPPINESS=pch_defines,time_macros
fi
cmake -S "$root" -B "$root/$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "$@" >/dev/null
cmake --build "$root/$dir" -j "$(nproc)"
