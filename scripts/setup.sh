#!/usr/bin/env bash
# Installs what a build and a test run need on Debian 12, skipping what is already there.
# Safe to run again: every step checks before it acts.
set -euo pipefail
cd "$(dirname "$0")/.."

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libsqlcipher-dev libssl-dev libcurl4-openssl-dev nlohmann-json3-dev
  libarchive-dev libpoppler-cpp-dev libvips-dev libicu-dev libbrotli-dev zlib1g-dev libzstd-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  libfmt-dev libcpp-httplib-dev libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth webkit2gtk-driver dbus-x11 xdg-utils procps locales openbox xdotool gdb
  nodejs python3 python3-numpy
)

# The Debian mirror this machine already uses: the URIs of the deb822 stanza that carries the
# release itself, else the `deb` line of sources.list for it.
debian_mirror() {
  local f uri
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    uri="$(awk 'BEGIN { RS = ""; FS = "\n" }
      { u = ""; s = 0
        for (i = 1; i <= NF; i++) {
          if ($i ~ /^URIs:/) { sub(/^URIs:[ \t]*/, "", $i); split($i, a, /[ \t]+/); u = a[1] }
          if ($i ~ /^Suites:/ && $i ~ /[ \t]bookworm([ \t]|$)/) s = 1
        }
        if (s && u != "") { print u; exit } }' "$f")"
    if [ -n "$uri" ]; then echo "$uri"; return; fi
  done
  if [ -f /etc/apt/sources.list ]; then
    awk '$1 == "deb" { i = 2
           if ($i ~ /^\[/) { while (i < NF && $i !~ /\]$/) i++; i++ }
           if ($(i + 1) == "bookworm") { print $i; exit } }' /etc/apt/sources.list
  fi
}

backports_source=/etc/apt/sources.list.d/bookworm-backports.sources
if ! grep -rqs 'bookworm-backports' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  mirror="$(debian_mirror)"
  if [ -z "$mirror" ]; then
    echo "setup: no Debian source for bookworm in /etc/apt; add one, then run this again" >&2
    exit 1
  fi
  echo "setup: enabling bookworm-backports from $mirror"
  $SUDO tee "$backports_source" >/dev/null <<SRC
Types: deb
URIs: $mirror
Suites: bookworm-backports
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  need_update=1
fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# The store needs SQLCipher 4 (backports); bookworm proper carries only 3.4.1.
if ! dpkg-query -W -f='${Version}' libsqlcipher-dev 2>/dev/null | grep -q '^4\.'; then
  missing+=("libsqlcipher-dev/bookworm-backports")
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  $SUDO apt-get update -q
  filtered=()
  for p in "${missing[@]}"; do [ "$p" = libsqlcipher-dev ] || filtered+=("$p"); done
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${filtered[@]}"
fi

if ! command -v npm >/dev/null; then
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends npm
fi

bash scripts/page-packages.sh ui
