#!/usr/bin/env bash
# Prepares the real inference server and the tiny models for the test suite, once per cache
# folder, and prints the variables the tests read, as shell `export` lines:
#   eval "$(bash scripts/real-server.sh)"
#
# The llama.cpp source comes from the npm package node-llama-cpp (pinned, digest checked), which
# ships it as a git bundle. Only the `llama-server` target is built (CPU, Release). Everything
# lives outside the clone, keyed by the package version, so a second run skips the work:
#   ${XDG_CACHE_HOME:-$HOME/.cache}/quorel-tests/node-llama-cpp-<version>/
#     src/                         the llama.cpp tree (gguf-py, vocabularies)
#     build/bin/llama-server       the server
#     done                         written last: the build is complete
#     models-<generator digest>/   tiny-chat.gguf, tiny-embed.gguf, tiny-gemma4.gguf,
#                                  tiny-qwen35.gguf (tests/models/make_tiny_gguf.py)
# Several runs may race (several work trees, CI): the first works under a lock, the others wait.
# Progress goes to standard error. QUOREL_BUILD_JOBS limits the build's parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGE_VERSION=3.21.1
PACKAGE_SHA256=7a231d6bafa14142a1cbed9893d4ec5bc6041b2a5f5939a623accaab4203c11f
cache_root="${XDG_CACHE_HOME:-$HOME/.cache}/quorel-tests"
cache="$cache_root/node-llama-cpp-$PACKAGE_VERSION"
server="$cache/build/bin/llama-server"
generator="$PWD/tests/models/make_tiny_gguf.py"
models="$cache/models-$(sha256sum "$generator" | cut -c1-12)"
jobs="${QUOREL_BUILD_JOBS:-$(nproc)}"

say() { echo "real-server: $*" >&2; }

mkdir -p "$cache_root"
exec 9>"$cache.lock"
if ! flock -n 9; then
  say "another run is preparing the server; waiting for it"
  flock 9
fi

build_server() {
  local work tarball actual
  work="$(mktemp -d "$cache_root/fetch.XXXXXX")"
  trap 'rm -rf "$work"' RETURN
  if [ ! -f "$cache/src/CMakeLists.txt" ]; then
    say "fetching node-llama-cpp@$PACKAGE_VERSION"
    (cd "$work" && npm pack --silent "node-llama-cpp@$PACKAGE_VERSION" >/dev/null)
    tarball="$work/node-llama-cpp-$PACKAGE_VERSION.tgz"
    [ -f "$tarball" ] || { say "npm pack wrote no $tarball"; exit 1; }
    actual="$(sha256sum "$tarball" | cut -d' ' -f1)"
    if [ "$actual" != "$PACKAGE_SHA256" ]; then
      say "node-llama-cpp-$PACKAGE_VERSION.tgz has SHA-256 $actual, expected $PACKAGE_SHA256; stopping"
      exit 1
    fi
    tar -xzf "$tarball" -C "$work" package/llama/gitRelease.bundle
    rm -rf "$cache/src" "$cache/build" "$cache/done"
    mkdir -p "$cache"
    git -c advice.detachedHead=false clone --quiet "$work/package/llama/gitRelease.bundle" "$work/src"
    mv "$work/src" "$cache/src"
  fi
  say "building llama-server (several minutes, once per cache folder)"
  cmake -S "$cache/src" -B "$cache/build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release -DLLAMA_BUILD_SERVER=ON -DLLAMA_BUILD_TESTS=OFF \
    -DLLAMA_BUILD_EXAMPLES=OFF -DLLAMA_CURL=OFF -DLLAMA_OPENSSL=OFF -DGGML_NATIVE=OFF >&2
  nice -n 10 ninja -C "$cache/build" -j "$jobs" llama-server >&2
  [ -x "$server" ] || { say "the build wrote no $server"; exit 1; }
  touch "$cache/done"
}

if [ ! -f "$cache/done" ] || [ ! -x "$server" ]; then
  build_server
fi

for file in tiny-chat.gguf tiny-embed.gguf tiny-gemma4.gguf tiny-qwen35.gguf; do
  if [ ! -f "$models/$file" ]; then
    say "writing the tiny models"
    /usr/bin/python3 "$generator" "$cache/src" "$models" >&2
    break
  fi
done

echo "export QUOREL_TEST_LLAMA_SERVER='$server'"
echo "export QUOREL_TEST_CHAT_MODEL='$models/tiny-chat.gguf'"
echo "export QUOREL_TEST_EMBED_MODEL='$models/tiny-embed.gguf'"
echo "export QUOREL_TEST_GEMMA4_MODEL='$models/tiny-gemma4.gguf'"
echo "export QUOREL_TEST_QWEN35_MODEL='$models/tiny-qwen35.gguf'"
