#!/usr/bin/env bash
# Installs the npm packages of the node tests (tests/node/package.json, pinned
# by its package-lock.json: playwright-core for tests/browser, the agent
# protocol's official TypeScript SDK (1.32 and the 2.x client) and its
# conformance suite for tests/mcp)
# with `npm ci` into
#
#   $DRAVIK_DEPS_DIR/node-test/node_modules
#
# The browser tests drive Debian's chromium (deps/debian-packages); no browser
# is ever downloaded: install scripts are not run and playwright's own
# download is switched off. Idempotent: a stamp holding the SHA-256 of the
# package files skips the work. Run by setup.sh, which exports DRAVIK_DEPS_DIR
# and ROOT.
set -euo pipefail

: "${DRAVIK_DEPS_DIR:?}" "${ROOT:?}"
SOURCE=$ROOT/tests/node
DEST=$DRAVIK_DEPS_DIR/node-test
STAMP=$DEST/.lock-sha256

installed() {
  local package
  for package in playwright-core @modelcontextprotocol/sdk @modelcontextprotocol/client \
    @modelcontextprotocol/conformance; do
    [ -d "$DEST/node_modules/$package" ] || return 1
  done
}

lock_sha=$(cat "$SOURCE/package.json" "$SOURCE/package-lock.json" | sha256sum | cut -d' ' -f1)
if [ "$(cat "$STAMP" 2>/dev/null)" = "$lock_sha" ] && installed; then
  exit 0
fi
printf 'setup: installing the node test packages (npm ci)\n' >&2
command -v npm >/dev/null || {
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends npm >/dev/null
}
mkdir -p "$DEST"
rm -f "$STAMP"
cp "$SOURCE/package.json" "$SOURCE/package-lock.json" "$DEST/"
(cd "$DEST" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --ignore-scripts --no-audit --no-fund \
  --loglevel=error --cache "$DRAVIK_DEPS_DIR/npm-cache" >/dev/null)
printf '%s\n' "$lock_sha" >"$STAMP"
