#!/usr/bin/env bash
# A real browser against the built agent: headless Chromium loads pages from a trusted and
# from an untrusted local origin and uses the agent from them over fetch and WebSocket.
# Usage: tests/browser/run.sh <parvello binary> <the version it reports> <npm packages folder>
# The npm packages folder is where `scripts/install-deps.sh --test` installed playwright-core
# (build/test-deps/browser); nothing is installed here, as the tests run without network.
set -euo pipefail
if [ $# -ne 3 ]; then
  echo "usage: $0 <parvello binary> <version> <npm packages folder>" >&2
  exit 2
fi
agent="$(realpath "$1")"
packages="$(realpath -m "$3")"
if [ ! -d "$packages/node_modules/playwright-core" ]; then
  echo "playwright-core is not installed in $packages/node_modules: run scripts/install-deps.sh --test" >&2
  exit 1
fi
cd "$(dirname "$0")"
exec node browser_test.mjs "$agent" "$2" "$packages"
