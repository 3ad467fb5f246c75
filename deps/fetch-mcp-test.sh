#!/usr/bin/env bash
# Installs the npm packages of the agent protocol tests (tests/mcp/package.json,
# pinned by its package-lock.json: the protocol's official TypeScript SDK and its
# conformance suite) with `npm ci` into
#
#   $DRAVIK_DEPS_DIR/mcp-test/node_modules
#
# Install scripts are not run. Idempotent: a stamp holding the SHA-256 of the
# package files skips the work. Run by setup.sh, which exports DRAVIK_DEPS_DIR
# and ROOT.
set -euo pipefail

: "${DRAVIK_DEPS_DIR:?}" "${ROOT:?}"
SOURCE=$ROOT/tests/mcp
DEST=$DRAVIK_DEPS_DIR/mcp-test
STAMP=$DEST/.lock-sha256

lock_sha=$(cat "$SOURCE/package.json" "$SOURCE/package-lock.json" | sha256sum | cut -d' ' -f1)
if [ "$(cat "$STAMP" 2>/dev/null)" = "$lock_sha" ] &&
  [ -d "$DEST/node_modules/@modelcontextprotocol/sdk" ] &&
  [ -d "$DEST/node_modules/@modelcontextprotocol/conformance" ]; then
  exit 0
fi
printf 'setup: installing the agent protocol test packages (npm ci)\n' >&2
command -v npm >/dev/null || {
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends npm >/dev/null
}
mkdir -p "$DEST"
rm -f "$STAMP"
cp "$SOURCE/package.json" "$SOURCE/package-lock.json" "$DEST/"
(cd "$DEST" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error \
  --cache "$DRAVIK_DEPS_DIR/npm-cache" >/dev/null)
printf '%s\n' "$lock_sha" >"$STAMP"
