#!/usr/bin/env bash
# Installs what is missing, builds Quorel and launches it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build quorel
exec build/quorel "$@"
