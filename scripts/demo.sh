#!/usr/bin/env bash
# Sets up, builds and runs the demo training session.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target rehabvr
exec ./build/apps/rehabvr demo "$@"
