#!/usr/bin/env bash
# Installs what the build, the tests and the preview need. Idempotent and quiet when all is there.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake ninja-build g++ clang pkg-config ccache nlohmann-json3-dev
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-webengine-dev qcoro-qt6-dev
  qt6-image-formats-plugins
  libcmark-gfm-dev libcmark-gfm-extensions-dev libjavascriptcoregtk-6.0-dev libxml2-dev libzip-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libcld2-dev libicu-dev liblingua-en-tagger-perl perl
  fonts-dejavu-core unzip
  xvfb xdotool x11-apps cmark-gfm time
  # the offline test runs the preview in a network namespace beside a name server that never answers
  iproute2 socat
  # the typing probe presses keys through XTEST and waits for the window's damage
  libxcb-xtest0-dev libxcb-damage0-dev
  # ships CommonMark's example suite (spec.json) the styler scripts run over
  golang-github-yuin-goldmark-dev
  # continuous spell checking in the text view
  libhunspell-dev hunspell-en-us
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
command -v npm >/dev/null 2>&1 || missing+=(nodejs npm)

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" > /dev/null
fi

# JavaScript resources, pinned by package-lock.json; reinstalled when the lock changes.
stamp=node_modules/.zav-lock-stamp
if [ ! -f "$stamp" ] || ! cmp -s package-lock.json "$stamp"; then
  echo "Installing JavaScript resources (npm ci)"
  npm ci --no-audit --no-fund --loglevel=error > /dev/null
  cp package-lock.json "$stamp"
fi
