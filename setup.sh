#!/usr/bin/env bash
# Installs everything dravik needs, builds it and installs it into a prefix.
#
#   ./setup.sh                     # packages, downloads, build, install into $PREFIX
#   ./setup.sh --without-semantic  # the same without the semantic component
#
# The semantic component is the runtime plugin beside dravik (vector store,
# embedding runtime) with its Debian packages (deps/debian-packages-semantic).
# Without it dravik works and reports semantic search as not installed;
# `dravik-extras add component --for "$(command -v dravik)" "dravik[semantic]"`
# adds it later from the same sources.
#
# Environment:
#   PREFIX           install prefix (default $HOME/.local); bin/ receives dravik
#                    and the external tools it runs
#   DRAVIK_DEPS_DIR  download and build cache outside the clone
#                    (default $HOME/.cache/dravik-deps)
#   BUILD_DIR        CMake build directory (default ./build)
#
# Idempotent: a second run with nothing changed only re-checks and rebuilds
# incrementally.
set -euo pipefail

SEMANTIC=ON
for arg in "$@"; do
  case $arg in
    --without-semantic) SEMANTIC=OFF ;;
    *) echo "usage: setup.sh [--without-semantic]" >&2; exit 2 ;;
  esac
done

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
PREFIX=${PREFIX:-$HOME/.local}
DRAVIK_DEPS_DIR=${DRAVIK_DEPS_DIR:-$HOME/.cache/dravik-deps}
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
export PREFIX DRAVIK_DEPS_DIR ROOT
mkdir -p "$DRAVIK_DEPS_DIR" "$PREFIX/bin"

log() { printf 'setup: %s\n' "$*" >&2; }

# --- Debian packages -------------------------------------------------------
# install_debian_packages LIST...: the packages named in the list files.
install_debian_packages() {
  local wanted missing=()
  mapfile -t wanted < <(cat "$@" | grep -v '^\s*\(#\|$\)')
  for pkg in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  log "installing Debian packages: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# --- downloaded dependencies -------------------------------------------------
# Each deps/fetch-*.sh script reads its pinned versions from deps/versions and
# fills $DRAVIK_DEPS_DIR (and $PREFIX/bin for external programs).
version_of() { awk -v n="$1" '$1 == n { print $2 }' "$ROOT/deps/versions"; }
export -f version_of

fetch_dependencies() {
  local script
  for script in "$ROOT"/deps/fetch-*.sh; do
    [ -e "$script" ] || continue
    bash "$script"
  done
}

# --- build and install -------------------------------------------------------
build_and_install() {
  export CCACHE_DIR=${CCACHE_DIR:-$DRAVIK_DEPS_DIR/ccache}
  if [ ! -f "$BUILD_DIR/build.ninja" ] ||
    ! grep -qx "DRAVIK_SEMANTIC:BOOL=$SEMANTIC" "$BUILD_DIR/CMakeCache.txt"; then
    cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
      -DCMAKE_INSTALL_PREFIX="$PREFIX" \
      -DDRAVIK_DEPS_DIR="$DRAVIK_DEPS_DIR" \
      -DDRAVIK_SEMANTIC="$SEMANTIC" >/dev/null
  fi
  cmake --build "$BUILD_DIR"
  cmake --install "$BUILD_DIR" --prefix "$PREFIX" >/dev/null
  # A plugin left from an earlier install would not match this build.
  [ "$SEMANTIC" = ON ] || rm -f "$PREFIX/bin/libdravik_semantic_runtime.so"
}

package_lists=("$ROOT/deps/debian-packages")
[ "$SEMANTIC" = OFF ] || package_lists+=("$ROOT/deps/debian-packages-semantic")
install_debian_packages "${package_lists[@]}"
fetch_dependencies
build_and_install
log "done: $PREFIX/bin/dravik"
