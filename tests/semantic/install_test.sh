#!/usr/bin/env bash
# install_test.sh SOURCE_DIR DEPS_DIR: a base install without the semantic
# component reports semantic indexing as skipped; dravik-extras then builds
# the plugin from the recorded sources and puts it beside dravik, where the
# next `dravik index` loads it.
#
# The base install is built the way `setup.sh --without-semantic` builds it
# (same CMake settings, component `core` only) in a scratch tree under the
# current directory. The scratch tree has a fixed name: objects compiled with
# debug information carry their paths, so only a fixed path lets the next run
# take them from ccache instead of compiling both builds again.
set -euo pipefail
source_dir=$1
deps_dir=$2
scratch=$PWD/install-test
rm -rf "$scratch"
mkdir "$scratch"
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
export CCACHE_DIR=${CCACHE_DIR:-$deps_dir/ccache}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cmake -S "$source_dir" -B "$scratch/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
  -DCMAKE_INSTALL_PREFIX="$prefix" -DDRAVIK_DEPS_DIR="$deps_dir" -DDRAVIK_SEMANTIC=OFF >/dev/null
cmake --build "$scratch/build" --target dravik -- -j4 >/dev/null
cmake --install "$scratch/build" --component core >/dev/null
[ -x "$prefix/bin/dravik" ] && [ -x "$prefix/bin/dravik-extras" ] || fail "no core install"
[ ! -e "$prefix/bin/libdravik_semantic_runtime.so" ] || fail "a base install has no plugin"

repo=$scratch/repo
mkdir -p "$repo"
git -C "$repo" init -q
printf 'def greet(name):\n    return "hello " + name\n' >"$repo/app.py"
git -C "$repo" add app.py
git -C "$repo" -c user.name=t -c user.email=t@example.com commit -qm init
export DRAVIK_HOME=$scratch/data
# Semantic runs use the small test model from the dependency cache, offline.
export HF_HUB_CACHE=$deps_dir/test-models/hub HF_HUB_OFFLINE=1
export DRAVIK_EMBEDDING_MODEL=sentence-transformers/all-MiniLM-L6-v2

"$prefix/bin/dravik" index "$repo" 2>"$scratch/first.err" >/dev/null ||
  fail "index failed: $(cat "$scratch/first.err")"
grep -qF "semantic indexing skipped — the semantic component is not installed; install it with: dravik-extras add component --for $prefix/bin/dravik \"dravik[semantic]\"" \
  "$scratch/first.err" || fail "no skip line: $(cat "$scratch/first.err")"

"$prefix/bin/dravik-extras" add component --for "$prefix/bin/dravik" "dravik[semantic]" \
  2>"$scratch/extras.err" || fail "installer failed: $(cat "$scratch/extras.err")"
[ -f "$prefix/bin/libdravik_semantic_runtime.so" ] || fail "the installer put no plugin in place"

"$prefix/bin/dravik" index "$repo" 2>"$scratch/second.err" >/dev/null ||
  fail "index failed: $(cat "$scratch/second.err")"
grep -q "^semantic: 1 chunks from 1 files$" "$scratch/second.err" ||
  fail "the installed plugin wrote no vector table: $(cat "$scratch/second.err")"
[ -d "$DRAVIK_HOME/lancedb/repo.lance" ] || fail "no vector table for repo"

echo "install test passed"
