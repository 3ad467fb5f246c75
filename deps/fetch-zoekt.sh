#!/usr/bin/env bash
# Installs zoekt, the text search that indexing runs and the search client
# talks to:
#
#   $PREFIX/bin/zoekt-git-index     builds a repository's shards from its HEAD
#   $PREFIX/bin/zoekt-webserver     serves them over HTTP (/api/search, /api/list)
#   $PREFIX/bin/universal-ctags     a link to Debian's ctags-universal, the name
#                                   under which zoekt-git-index looks for it to
#                                   rank symbol matches (only when PATH has none)
#
# The pinned release (deps/versions: zoekt) is built with Go in one of two ways:
#   1. `go install github.com/sourcegraph/zoekt/cmd/...@<version>` from the Go
#      module proxy;
#   2. when the proxy refuses it, from the release's source snapshot:
#      $DRAVIK_ZOEKT_SOURCE if set, else zoekt-<version>.tar.gz in
#      ../shared/vendor beside the checkout (or beside the main checkout of a
#      linked worktree), accepted only with the SHA-256 pinned in deps/versions
#      (zoekt-source-sha256).
# The binaries are kept in $DRAVIK_DEPS_DIR/zoekt-<version>/bin, so another
# prefix only copies them; the Go module and build caches live in
# $DRAVIK_DEPS_DIR/go. A stamp per prefix (see deps/fetch-scip.sh) skips all
# of it when the pinned version is installed. Run by setup.sh, which exports
# PREFIX, DRAVIK_DEPS_DIR and ROOT.
set -euo pipefail

: "${PREFIX:?}" "${DRAVIK_DEPS_DIR:?}" "${ROOT:?}"
version_of() { awk -v n="$1" '$1 == n { print $2 }' "$ROOT/deps/versions"; }
log() { printf 'fetch-zoekt: %s\n' "$*" >&2; }
fail() {
  log "$*"
  exit 1
}

MODULE=github.com/sourcegraph/zoekt
COMMANDS=(zoekt-git-index zoekt-webserver)
VERSION=$(version_of zoekt)
SOURCE_SHA256=$(version_of zoekt-source-sha256)
[ -n "$VERSION" ] && [ -n "$SOURCE_SHA256" ] || fail "deps/versions pins no zoekt release"
CACHE=$DRAVIK_DEPS_DIR/zoekt-$VERSION
STAMPS="$DRAVIK_DEPS_DIR/stamps/$(printf %s "$PREFIX" | sha256sum | cut -c1-16)"
mkdir -p "$STAMPS" "$PREFIX/bin"

# zoekt-git-index runs `universal-ctags` (or $CTAGS_COMMAND); Debian installs
# the program as ctags-universal.
link_ctags() {
  command -v universal-ctags >/dev/null 2>&1 && return 0
  local ctags
  ctags=$(command -v ctags-universal 2>/dev/null) || return 0
  ln -sfn "$ctags" "$PREFIX/bin/universal-ctags"
}

installed() {
  [ "$(cat "$STAMPS/zoekt" 2>/dev/null)" = "$VERSION $PREFIX" ] || return 1
  local command
  for command in "${COMMANDS[@]}"; do [ -x "$PREFIX/bin/$command" ] || return 1; done
}

cached() {
  local command
  for command in "${COMMANDS[@]}"; do [ -x "$CACHE/bin/$command" ] || return 1; done
}

find_go() {
  if command -v go >/dev/null 2>&1; then command -v go
  elif [ -x /usr/local/go/bin/go ]; then echo /usr/local/go/bin/go
  else fail "a Go toolchain (go >= 1.25) is needed to build zoekt $VERSION"
  fi
}

# The snapshot's path: $DRAVIK_ZOEKT_SOURCE, else the first shared/vendor copy
# found beside this checkout or beside the main checkout of this worktree.
# Prints nothing when there is none.
source_snapshot() {
  if [ -n "${DRAVIK_ZOEKT_SOURCE:-}" ]; then
    echo "$DRAVIK_ZOEKT_SOURCE"
    return
  fi
  local name=zoekt-$VERSION.tar.gz common candidate
  common=$(git -C "$ROOT" rev-parse --path-format=absolute --git-common-dir 2>/dev/null || true)
  for candidate in "$ROOT/../shared/vendor/$name" ${common:+"$(dirname "$common")/../shared/vendor/$name"}; do
    if [ -f "$candidate" ]; then
      echo "$candidate"
      return
    fi
  done
}

# go_install OUT LOG: the release from the module proxy into OUT.
go_install() {
  local out=$1 go_log=$2 packages=() command
  for command in "${COMMANDS[@]}"; do packages+=("$MODULE/cmd/$command@$VERSION"); done
  GOBIN=$out "$GO" install -trimpath "${packages[@]}" >"$go_log" 2>&1
}

# build_from_snapshot TARBALL OUT: checks the snapshot and builds it into OUT.
build_from_snapshot() {
  local tarball=$1 out=$2 actual src packages=() command
  actual=$(sha256sum "$tarball" | cut -d' ' -f1)
  [ "$actual" = "$SOURCE_SHA256" ] ||
    fail "$tarball has SHA-256 $actual, not the pinned $SOURCE_SHA256 — refusing to build it"
  src=$(mktemp -d "$DRAVIK_DEPS_DIR/.zoekt-src.XXXXXX")
  trap 'rm -rf "$src"' EXIT
  tar -xzf "$tarball" -C "$src"
  local top
  top=$(find "$src" -mindepth 1 -maxdepth 1 -type d | head -n 1)
  [ -f "$top/go.mod" ] && grep -qx "module $MODULE" "$top/go.mod" ||
    fail "$tarball holds no $MODULE module"
  for command in "${COMMANDS[@]}"; do packages+=("./cmd/$command"); done
  (cd "$top" && "$GO" build -trimpath -o "$out/" "${packages[@]}")
  rm -rf "$src"
  trap - EXIT
}

build_into_cache() {
  GO=$(find_go)
  export GOMODCACHE="$DRAVIK_DEPS_DIR/go/mod" GOCACHE="$DRAVIK_DEPS_DIR/go/build"
  export GOTOOLCHAIN=local GOFLAGS="-modcacherw -buildvcs=false"
  local out="$CACHE/bin.tmp" go_log="$CACHE/go-install.log" tarball
  rm -rf "$out"
  mkdir -p "$out"
  log "building zoekt $VERSION"
  if ! go_install "$out" "$go_log"; then
    tarball=$(source_snapshot)
    local failure
    failure="\`go install $MODULE/cmd/...@$VERSION\` failed ($(grep -m 1 -v '^\s*$' "$go_log" | sed 's/.*: //'))"
    if [ -z "$tarball" ]; then
      fail "cannot install zoekt $VERSION: $failure, and no source snapshot" \
        "zoekt-$VERSION.tar.gz is in ../shared/vendor beside the checkout — set" \
        "DRAVIK_ZOEKT_SOURCE to its path"
    elif [ ! -f "$tarball" ]; then
      fail "cannot install zoekt $VERSION: $failure, and the source snapshot $tarball" \
        "(DRAVIK_ZOEKT_SOURCE) does not exist"
    fi
    log "$failure; building the same release from $tarball"
    build_from_snapshot "$tarball" "$out"
  fi
  rm -rf "$CACHE/bin"
  mv "$out" "$CACHE/bin"
}

link_ctags
installed && exit 0
cached || build_into_cache
for command in "${COMMANDS[@]}"; do
  install -m 0755 "$CACHE/bin/$command" "$PREFIX/bin/$command.tmp"
  mv -f "$PREFIX/bin/$command.tmp" "$PREFIX/bin/$command"
done
echo "$VERSION $PREFIX" >"$STAMPS/zoekt"
