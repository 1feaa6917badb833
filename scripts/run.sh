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
  echo "run: the build made no application at $app" >&2
  exit 1
fi
echo "Relay: $relay"
echo "MCP client configuration (a local stdio server):"
cat <<JSON
{
  "mcpServers": {
    "terminal": {
      "command": "$relay"
    }
  }
}
JSON
# Without a display the application runs headless; the bridge and its socket work the same.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
  echo "No display: starting the application headless."
fi
exec "$app"
