#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing; with --test
# also the browser tests' npm packages (see the end).
set -euo pipefail
cd "$(dirname "$0")/.."
packages=(
  cmake ninja-build g++ pkg-config make
  libboost1.81-dev nlohmann-json3-dev libfmt-dev libcli11-dev libtomlplusplus-dev
  libusb-1.0-0-dev libserialport-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libdbusmenu-glib-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
)
if [ "${1:-}" = "--test" ]; then
  # The fuzz target (scripts/run-fuzz.sh) is built by clang 16 against libc++ 16: clang does
  # not yet take libstdc++ 12's std::expected, and libc++ has it from version 16.
  # The browser tests (tests/browser) drive the system's Chromium through playwright-core,
  # which runs on Node.js and is installed by npm (below). A machine that already has both commands
  # (for instance a newer Node.js from elsewhere, which Debian's npm package conflicts with)
  # keeps them.
  command -v node >/dev/null && command -v npm >/dev/null || packages+=(nodejs npm)
  # The desktop tests (tests/desktop) run the agent on Xvfb with a private dbus-daemon and look
  # at its windows through Xlib and XTest.
  packages+=(umockdev libumockdev-dev python3
             clang-16 libclang-rt-16-dev libc++-16-dev libc++abi-16-dev
             chromium
             xvfb xauth dbus-x11 libx11-dev libxtst-dev desktop-file-utils)
  # `make test` runs the suites in a network namespace of their own with only loopback up
  # (scripts/offline.sh): unshare is in util-linux, `ip` in iproute2.
  packages+=(util-linux iproute2)
fi
if [ "${1:-}" = "--bench" ]; then
  # bench/status_wrk.sh loads the agent with wrk and serves the same body from nginx beside it.
  packages+=(wrk nginx-light python3)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ "${1:-}" = "--test" ]; then
  # The browser tests' npm packages, as tests/browser/package-lock.json pins them, go into
  # build/test-deps/browser/node_modules of this checkout, where the browser test loads them:
  # the tests run without network and write nothing into the source tree, so nothing may be
  # installed when they run. Installed again when the lock file changes.
  browser=tests/browser
  deps=build/test-deps/browser
  if ! cmp -s "$browser/package-lock.json" "$deps/installed-lock.json"; then
    echo "installing the browser tests' npm packages into $deps"
    rm -rf "$deps"
    mkdir -p "$deps"
    cp "$browser/package.json" "$browser/package-lock.json" "$deps/"
    (cd "$deps" && npm ci --no-audit --no-fund --loglevel=error)
    # Written last: an install cut short is done again next time.
    cp "$browser/package-lock.json" "$deps/installed-lock.json"
  fi
fi
