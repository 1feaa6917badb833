#!/usr/bin/env bash
# Installs every Debian package Corvane needs to build, run and test. Safe to run again: it only
# asks apt for what is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libicu-dev liblua5.4-dev libspdlog-dev
  tmux procps
  libpng-dev libdeflate-dev libstb-dev fonts-dejavu-core fonts-nanum fonts-noto-cjk
  qt6-base-dev xvfb xauth
  breeze-icon-theme libqt6svg6 fonts-symbola
  clang-14 libclang-rt-14-dev llvm-14
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# The MCP test clients need Node.js with npm; any installed Node.js 18 or later will do.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "setup: installing ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
