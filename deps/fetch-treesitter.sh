#!/usr/bin/env bash
# Unpacks the tree-sitter C runtime and the grammar sources pinned in
# deps/versions into $DRAVIK_DEPS_DIR/tree-sitter/<package name without scope>/.
# Tarballs come from `npm pack` only: package install scripts never run.
# Idempotent: a directory whose .pinned stamp matches its pin is left alone.
set -euo pipefail
ROOT=${ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
DRAVIK_DEPS_DIR=${DRAVIK_DEPS_DIR:-$HOME/.cache/dravik-deps}
DEST=$DRAVIK_DEPS_DIR/tree-sitter
mkdir -p "$DEST"

# npm comes with Node.js; Debian's npm package brings it where it is missing.
if ! command -v npm >/dev/null; then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends npm >/dev/null
fi

fetch_package() {
  local name=$1 version=$2
  local dir=$DEST/${name##*/}
  if [ -f "$dir/.pinned" ] && [ "$(cat "$dir/.pinned")" = "$name $version" ]; then
    return 0
  fi
  printf 'setup: fetching %s@%s\n' "$name" "$version" >&2
  local tmp
  tmp=$(mktemp -d "$DEST/.fetch.XXXXXX")
  (cd "$tmp" && npm pack --silent "$name@$version" >/dev/null)
  mkdir -p "$tmp/unpacked"
  # Only sources and metadata: prebuilt binaries in the tarballs are skipped.
  tar -xzf "$tmp"/*.tgz -C "$tmp/unpacked" --wildcards \
    'package/package.json' 'package/*src/*' 'package/*/src/*' 'package/common/*' \
    'package/vendor/tree-sitter/lib/*' 'package/test/corpus/*' 'package/examples/*' \
    2>/dev/null || true
  [ -f "$tmp/unpacked/package/package.json" ] || { echo "setup: $name@$version has no package.json" >&2; exit 1; }
  rm -rf "$dir"
  mv "$tmp/unpacked/package" "$dir"
  rm -rf "$tmp"
  printf '%s %s\n' "$name" "$version" >"$dir/.pinned"
}

while read -r name version; do
  case "$name" in
    tree-sitter|tree-sitter-*|@*/tree-sitter-*) fetch_package "$name" "$version" ;;
  esac
done < <(grep -v '^\s*\(#\|$\)' "$ROOT/deps/versions")
