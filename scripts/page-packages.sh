#!/usr/bin/env bash
# Installs the page's npm packages unless they were installed from this very lock file: a hash
# of ui/package-lock.json is kept in node_modules after each successful install, so a checkout
# whose packages predate its lock file installs again, whatever the files' times say.
# Usage: page-packages.sh [ui folder]   (NPM names the npm to run; the tests give their own)
set -euo pipefail
ui=${1:-"$(dirname "$0")/../ui"}
npm=${NPM:-npm}
stamp="$ui/node_modules/.quorel-lock-hash"
want="$(sha256sum "$ui/package-lock.json" | cut -d' ' -f1)"
if [ -d "$ui/node_modules" ] && [ "$(cat "$stamp" 2>/dev/null || true)" = "$want" ]; then exit 0; fi
echo "setup: installing the page's npm packages"
(cd "$ui" && "$npm" ci --no-audit --no-fund)
echo "$want" >"$stamp"
