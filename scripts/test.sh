#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: native (CTest, including
# the end-to-end tests of the real app under Xvfb) and the page's (Vitest).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build
(cd ui && npm test --silent)
ctest --test-dir build --output-on-failure -j "$(nproc)"
