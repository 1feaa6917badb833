#!/usr/bin/env bash
# Installs what is missing, builds Corvane and starts the application from the build folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"

app="$root/build/Corvane.app/Contents/MacOS/Corvane"
relay="$root/build/Corvane.app/Contents/Helpers/corvane-relay"
if [ ! -x "$app" ]; then
  echo "Built. The application is not part of this build yet."
  exit 0
fi
echo "Relay: $relay"
exec "$app"
