#!/usr/bin/env bash
# Sets up (./setup.sh), checks the formatting, builds and runs the whole test suite.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
export BUILD_DIR
"$ROOT/setup.sh"

# Every tracked C++ file stands as .clang-format wants it (about 2 s).
if git -C "$ROOT" rev-parse --git-dir >/dev/null 2>&1; then
  mapfile -t sources < <(git -C "$ROOT" ls-files '*.cc' '*.h')
  unformatted=$(cd "$ROOT" && clang-format --dry-run "${sources[@]}" 2>&1 |
    sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' | sort -u)
  if [ -n "$unformatted" ]; then
    echo "test.sh: these files are not formatted:" >&2
    printf '  %s\n' $unformatted >&2
    echo "test.sh: unformatted C++ files — fix with: clang-format -i \$(git ls-files '*.cc' '*.h')" >&2
    exit 1
  fi
fi

PREFIX=${PREFIX:-$HOME/.local}
export PATH="$PREFIX/bin:$PATH"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)" "$@"
