#!/usr/bin/env bash
# Installs what is missing, builds what running Corvane needs (the application, the relay, the capture
# program and the terminal script) and runs the application in the foreground until Ctrl+C.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target Corvane corvane-relay corvane-capture corvane_terminal_script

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

# The application writes its control socket's path here once it serves.
socket_report="$(mktemp)"
trap 'rm -f "$socket_report"' EXIT

CORVANE_SOCKET_REPORT_FILE="$socket_report" "$app" &
pid=$!
# Ctrl+C or a termination ends the application through its normal quit, then this script.
trap 'kill -TERM "$pid" 2>/dev/null || true' INT TERM

for _ in $(seq 1 300); do
  if ! kill -0 "$pid" 2>/dev/null; then
    break
  fi
  if IFS= read -r socket <"$socket_report" && [ -S "$socket" ]; then
    break
  fi
  sleep 0.1
done

running=false
if kill -0 "$pid" 2>/dev/null; then
  running=true
  echo "Corvane is running (pid $pid) and stays in the foreground; press Ctrl+C to stop it."
fi
set +e
wait "$pid"
status=$?
# A signal interrupts the wait; wait again for the application's own clean-up and its exit status.
while [ "$status" -gt 128 ] && kill -0 "$pid" 2>/dev/null; do
  wait "$pid"
  status=$?
done
if [ "$running" = false ] && [ "$status" -eq 0 ]; then
  echo "Corvane was already running: its window was brought forward."
fi
exit "$status"
