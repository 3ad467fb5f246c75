#!/usr/bin/env bash
# Installs the SCIP tool chain that indexing runs and the unpacker builds on:
#
#   $PREFIX/bin/scip                   the scip CLI (expt-convert), built from Go
#   $PREFIX/bin/scip-typescript        npm @sourcegraph/scip-typescript
#   $PREFIX/bin/scip-python            npm @sourcegraph/scip-python
#   $DRAVIK_DEPS_DIR/scip-<v>/scip.proto   the schema the C++ bindings are
#                                          generated from at build time
#
# Versions come from deps/versions. Each piece is skipped when its stamp (in
# $DRAVIK_DEPS_DIR/stamps/<prefix key>) names the pinned version and the installed files are
# still there. Run by setup.sh, which exports PREFIX, DRAVIK_DEPS_DIR and ROOT.
set -euo pipefail

: "${PREFIX:?}" "${DRAVIK_DEPS_DIR:?}" "${ROOT:?}"
version_of() { awk -v n="$1" '$1 == n { print $2 }' "$ROOT/deps/versions"; }
log() { printf 'fetch-scip: %s\n' "$*" >&2; }

# Stamps are kept per install prefix, so several prefixes can share one cache.
STAMPS="$DRAVIK_DEPS_DIR/stamps/$(printf %s "$PREFIX" | sha256sum | cut -c1-16)"
mkdir -p "$STAMPS" "$PREFIX/bin"

# stamp_ok NAME VALUE FILE...: the stamp NAME holds VALUE and every FILE exists.
stamp_ok() {
  local name=$1 value=$2 file
  shift 2
  [ "$(cat "$STAMPS/$name" 2>/dev/null)" = "$value" ] || return 1
  for file in "$@"; do [ -e "$file" ] || return 1; done
}

find_go() {
  if command -v go >/dev/null 2>&1; then command -v go
  elif [ -x /usr/local/go/bin/go ]; then echo /usr/local/go/bin/go
  else log "a Go toolchain (go >= 1.25) is needed to build the scip CLI"; exit 1
  fi
}

# The scip module's go.mod replaces its bindings module by a local directory,
# which `go install module@version` refuses. A throw-away module that requires
# the release and replaces the bindings by the same released version builds it.
install_scip_cli() {
  local version dir go build
  version=$(version_of scip)
  dir="$DRAVIK_DEPS_DIR/scip-$version"
  stamp_ok scip "$version $PREFIX" "$PREFIX/bin/scip" "$dir/scip.proto" && return 0
  go=$(find_go)
  log "building scip $version"
  export GOMODCACHE="$DRAVIK_DEPS_DIR/go/mod" GOCACHE="$DRAVIK_DEPS_DIR/go/build"
  export GOTOOLCHAIN=local GOFLAGS="-mod=mod -modcacherw"
  # A folder of this run's own: setups of other prefixes may build at once.
  mkdir -p "$dir"
  build=$(mktemp -d "$dir/build.XXXXXX")
  trap "rm -rf '$build'" EXIT
  cat >"$build/go.mod" <<EOF
module dravik.local/scipbuild

go 1.25.0

require github.com/scip-code/scip v$version

replace github.com/scip-code/scip/bindings/go/scip => github.com/scip-code/scip/bindings/go/scip v$version
EOF
  (cd "$build" &&
    "$go" get "github.com/scip-code/scip/cmd/scip@v$version" &&
    "$go" build -trimpath -o "$PREFIX/bin/scip.tmp.$$" \
      github.com/scip-code/scip/cmd/scip)
  mv -f "$PREFIX/bin/scip.tmp.$$" "$PREFIX/bin/scip"
  install -m 0644 "$GOMODCACHE/github.com/scip-code/scip@v$version/scip.proto" "$dir/scip.proto"
  echo "$version $PREFIX" >"$STAMPS/scip"
}

# npm comes with Node.js; Debian's npm package brings it where it is missing.
ensure_npm() {
  command -v npm >/dev/null && return 0
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends npm >/dev/null
}

# install_npm_tool STAMP PACKAGE VERSION BIN: global npm install into $PREFIX.
install_npm_tool() {
  local stamp=$1 package=$2 version=$3 bin=$4
  stamp_ok "$stamp" "$version $PREFIX" "$PREFIX/bin/$bin" && return 0
  ensure_npm
  log "installing $package@$version"
  npm install --global --prefix "$PREFIX" --cache "$DRAVIK_DEPS_DIR/npm-cache" \
    --no-audit --no-fund --loglevel=error "$package@$version" >/dev/null
  echo "$version $PREFIX" >"$STAMPS/$stamp"
}

install_scip_cli
install_npm_tool scip-typescript @sourcegraph/scip-typescript "$(version_of scip-typescript)" scip-typescript
install_npm_tool scip-python @sourcegraph/scip-python "$(version_of scip-python)" scip-python
