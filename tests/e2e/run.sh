#!/usr/bin/env bash
# Runs one end-to-end test file against the real app: starts Xvfb when no display is given and
# a WebKitWebDriver on a free port, then the node test with QUOREL_BIN and WEBDRIVER_URL set.
# Usage: run.sh <test.mjs> <path to quorel>; screenshots go to E2E_SHOTS when it is set (the
# run's temporary folder, removed at its end, otherwise).
set -euo pipefail
test_file=$1
export QUOREL_BIN=$2
pids=()
# The run's own temporary folder: the tests' data folders (freshDataHome) are made in it, so the
# servers this run leaves behind are told from those of other runs on the same machine.
export TMPDIR="$(mktemp -d "${TMPDIR:-/tmp}/quorel-e2e-run.XXXXXX")"
# An app ended abruptly (by the driver or by a test) leaves the server it started behind: end
# the servers of this run's data folders.
end_test_servers() {
  for p in $(pgrep -x llama-server || true); do
    if tr '\0' '\n' < "/proc/$p/environ" 2>/dev/null | grep -q "^QUOREL_DATA_FOLDER=$TMPDIR/"; then
      kill -9 "$p" 2>/dev/null || true
    fi
  done
}
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  end_test_servers
  rm -rf "$TMPDIR"
}
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 90 140); do
    [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] || { display=:$n; break; }
  done
  Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  export DISPLAY=$display
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
fi

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])' 2>/dev/null ||
       node -e 'const s=require("net").createServer().listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})')
# The app the driver starts inherits its environment: render on the CPU, since WebKit's GPU path
# runs on Mesa's software GL under Xvfb, whose worker thread has crashed the page under load.
WEBKIT_SKIA_ENABLE_CPU_RENDERING=1 WebKitWebDriver --port="$port" >/dev/null 2>&1 &
pids+=($!)
export WEBDRIVER_URL=http://127.0.0.1:$port
for _ in $(seq 100); do
  node -e "fetch('$WEBDRIVER_URL/status').then(r=>process.exit(r.ok?0:1),()=>process.exit(1))" && break
  sleep 0.1
done

node --test --test-reporter=spec "$test_file"
