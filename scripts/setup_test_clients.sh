#!/usr/bin/env bash
# Installs the MCP test clients at the versions pinned in tests/e2e/package-lock.json.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ -f "$root/tests/e2e/package.json" ]; then
  cd "$root/tests/e2e"
  if [ ! -d node_modules ] || [ package-lock.json -nt node_modules ]; then
    npm ci --no-audit --no-fund --loglevel=error
  fi
fi
