#!/usr/bin/env bash
# Times `dravik index` of a real repository: a first run and an unchanged
# second run, stage by stage, dravik's own stages (capture, syntax,
# finalize, publish) against the zoekt stage of the same run, and
# zoekt-git-index alone on the same tree.
#
#   bench/index_bench.sh [SOURCE_DIR] [dravik index options...]
#       (default: this checkout; e.g. --no-scip to leave the SCIP indexer out)
#
# The source tree is copied into a scratch git repository so the runs never
# touch the original. dravik and the external tools are taken from PATH.
set -euo pipefail
src=${1:-$(cd "$(dirname "$0")/.." && pwd)}
shift || true
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export DRAVIK_HOME=$work/data DRAVIK_TIMING=1

mkdir -p "$work/repo"
(cd "$src" && git ls-files -z 2>/dev/null || find . -type f -print0) |
  (cd "$src" && xargs -0 cp --parents -t "$work/repo" 2>/dev/null || true)
git -C "$work/repo" init -q
git -C "$work/repo" add -A
git -C "$work/repo" -c user.email=bench@dravik -c user.name=bench commit -qm bench
files=$(git -C "$work/repo" ls-files | wc -l)
echo "repository: $files files from $src"

run() {
  local label=$1
  local start end
  shift
  start=$(date +%s.%N)
  dravik index "$work/repo" --no-semantic "$@" 2> "$work/$label.err" > /dev/null
  end=$(date +%s.%N)
  printf '%s run: %.2f s total\n' "$label" "$(awk "BEGIN { print $end - $start }")"
  grep '^debug: stage' "$work/$label.err" | sed 's/^debug: stage /  /'
  awk '$1 == "debug:" && $2 == "stage" {
         if ($3 == "zoekt") zoekt += $4
         else if ($3 != "scip" && $3 != "semantic") own += $4
       }
       END { printf "  dravik own stages %.3f s, zoekt stage %.3f s (own/zoekt %.2f)\n",
                    own, zoekt, (zoekt > 0 ? own / zoekt : 0) }' "$work/$label.err"
}
run first "$@"
run second "$@"

start=$(date +%s.%N)
zoekt-git-index -index "$work/zoekt-alone" -incremental=false -submodules=false "$work/repo" 2>/dev/null
end=$(date +%s.%N)
printf 'zoekt-git-index alone: %.2f s\n' "$(awk "BEGIN { print $end - $start }")"
