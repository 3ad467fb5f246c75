#!/usr/bin/env bash
# Peak memory of the reads a huge tracked file meets: `dravik index` of a
# real repository clean and again with one tracked file grown to a sparse
# 4 GB (SCIP on, as by default), and `dravik status` with another tracked
# file that git is told is unchanged grown to a sparse 2 GB.
#
#   bench/big_file_reads.sh [SOURCE_DIR [FILE [UNCHANGED_FILE]]]
#       (default: flask of the agent_lookups corpus, src/flask/helpers.py
#       and src/flask/app.py)
#
# The source tree is copied into a scratch git repository and indexed under
# a scratch data root, so nothing else is touched; sparse files take no
# disk. dravik is taken from PATH. Prints one line a run:
#   <run> <elapsed s> <peak resident MB of its largest process>
# and last the ratio of the 4 GB run's peak to the clean first run's (both
# run the SCIP indexer; an unchanged re-run keeps SCIP's rows and runs none).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=${1:-}
grown=${2:-src/flask/helpers.py}
unchanged=${3:-src/flask/app.py}
if [ -z "$source_dir" ]; then
  source_dir=$("$here/agent_lookups/corpus.sh" "${DRAVIK_BENCH_CACHE:-$HOME/.cache/dravik-bench}" \
    flask | awk '$1 == "flask" { print $3 }')
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export DRAVIK_HOME=$work/data
repo=$work/repo
cp -r "$source_dir" "$repo"
rm -rf "$repo/.git"
git -C "$repo" init -q
git -C "$repo" add -A
git -C "$repo" -c user.name=bench -c user.email=bench@example.com commit -qm corpus

# "<elapsed s> <peak MB>" of `command...` (GNU time: the peak is that of the
# largest single process among the command and its descendants).
measured() {
  local out=$work/time status=0
  /usr/bin/time -f '%e %M' -o "$out" "$@" > "$work/out" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    cat "$work/out" >&2
    return "$status"
  fi
  awk '{ printf "%s %.1f\n", $1, $2 / 1024 }' "$out"
}

clean=$(measured dravik index "$repo" --no-semantic)
echo "index-clean $clean"
# A first run and a second one differ in what they do; the grown file's run
# is compared with a clean re-run of the same kind.
git -C "$repo" -c user.name=bench -c user.email=bench@example.com commit -qm again --allow-empty
rerun=$(measured dravik index "$repo" --no-semantic)
echo "index-rerun $rerun"
# Grown in the work tree only, as an edit is (committing it would have git
# read and pack 4 GB).
truncate -s 4G "$repo/$grown"
big=$(measured dravik index "$repo" --no-semantic)
echo "index-4GB-file $big"
git -C "$repo" update-index --assume-unchanged "$unchanged"
truncate -s 2G "$repo/$unchanged"
status=$(measured dravik status repo)
echo "status-2GB-assume-unchanged $status"
awk -v a="${clean#* }" -v b="${big#* }" 'BEGIN { printf "peak 4GB/clean: %.2f\n", b / a }'
