#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: native (CTest, including
# the end-to-end tests of the real app under Xvfb) and the page's (Vitest). The real
# llama-server and its tiny models are prepared once per cache folder (scripts/real-server.sh);
# the tests that run it go last, one at a time, so that no parallel test slows the model.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build
(cd ui && npm test --silent)
real_server_env="$(bash scripts/real-server.sh)"  # fails the run when the build fails
eval "$real_server_env"
ctest --test-dir build --output-on-failure -j "$(nproc)" -LE real-server
ctest --test-dir build --output-on-failure -L real-server
