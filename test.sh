#!/usr/bin/env bash
# Sets up (./setup.sh), builds and runs the whole test suite.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
export BUILD_DIR
"$ROOT/setup.sh"
PREFIX=${PREFIX:-$HOME/.local}
export PATH="$PREFIX/bin:$PATH"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)" "$@"
