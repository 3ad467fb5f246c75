#!/usr/bin/env bash
# Times `dravik index` of a real repository: a first run, an unchanged
# second run and a run after a one-file commit, stage by stage (capture,
# syntax, scip, zoekt, finalize, publish), the peak memory of the SCIP
# indexer processes of each run (summed over parts that run at once),
# whether each re-run kept the zoekt shards, stacked a delta on them or
# rebuilt them, the unchanged re-run and
# the one-file commit run as shares of the first, the syntax stage beside
# `ctags -R` on the same tree, and zoekt-git-index alone.
#
#   bench/index_bench.sh [SOURCE_DIR] [dravik index options...]
#       (default: this checkout; e.g. --no-scip to leave the SCIP indexer out)
#
# The source tree is copied into a scratch git repository so the runs never
# touch the original. dravik, ctags and the external tools are taken from
# PATH. The last line is one table row:
#   | files | language | first s | re-run s | re-run/first | re-run/first CPU | commit s |
#     commit/first | syntax s | ctags s | syntax/ctags |
#
#   bench/index_bench.sh --scale [--semantic-up-to N] [FILES...]
#       (default: 10000 50000 100000 files; --semantic runs up to 10000 files)
#
# --scale indexes synthetic monorepos (bench/synthetic_monorepo.py) of each
# size with --no-scip, without and with --semantic (the test model, offline):
# a first run and an unchanged re-run each (and, without --semantic, a run
# after a one-file commit), stage by stage (the zoekt stage runs beside the
# others; "stages/total" is the share of the run's wall time its stage lines
# cover), with the peak resident memory of any one process of the run, the
# bytes the run wrote to the file system (itself and its children, as the
# kernel counts them), the sizes of the snapshot,
# the zoekt shards and the vector table, and dravik's own stages (all but
# zoekt) beside zoekt-git-index alone on the same tree. It ends with one
# table row a run.
set -euo pipefail

# --- synthetic monorepos at scale -------------------------------------------

# "<elapsed seconds> <peak resident KB> <CPU seconds> <MB written>" of
# `command...` into `out` (GNU time: the peak is that of the largest single
# process among the command and its descendants; the CPU time and the file
# system outputs, 512-byte blocks, are theirs together; CPU time says more
# than the elapsed time on a busy machine).
measured() {
  local out=$1 status=0
  shift
  /usr/bin/time -f '%e %M %U %S %O' -o "$out" "$@" || status=$?
  awk 'END { printf "%s %s %.2f %.1f\n", $1, $2, $3 + $4, $5 * 512 / 1048576 }' "$out" > "$out.sum"
  mv "$out.sum" "$out"
  return $status
}

# Size in MB of the files under the paths given (0 for none).
megabytes() { du -scb "$@" 2>/dev/null | awk 'END { printf "%.1f", $1 / 1048576 }'; }

# One run of `dravik index` on $work/mono; prints its table row. `first` is
# the "<total> <CPU> <MB written>" of the first run (for a re-run's shares of
# it), or empty.
scale_run() {
  local work=$1 files=$2 semantic=$3 label=$4 zoekt_alone=$5 first=${6:-}
  local err=$work/$label.err
  measured "$work/$label.time" dravik index "$work/mono" --no-scip "$semantic" 2> "$err" \
    > /dev/null || echo "  $label run failed" >&2
  local total rss cpu written
  read -r total rss cpu written < "$work/$label.time"
  [ -n "$first" ] || first="$total $cpu $written"
  local first_total first_cpu first_written
  read -r first_total first_cpu first_written <<< "$first"
  grep -v '^debug:' "$err" | sed 's/^/  stderr: /' >&2 || true
  local published=$DRAVIK_HOME/scip/local/mono/main
  awk -v files="$files" -v semantic="$semantic" -v label="$label" -v total="$total" -v rss="$rss" \
    -v cpu="$cpu" -v first="$first_total" -v first_cpu="$first_cpu" -v written="$written" \
    -v first_written="$first_written" \
    -v zoekt_alone="$zoekt_alone" -v snapshot_mb="$(megabytes "$published/$(cat "$published/current" 2>/dev/null)")" \
    -v shards_mb="$(megabytes "$DRAVIK_HOME/.zoekt")" \
    -v vectors_mb="$(megabytes "$DRAVIK_HOME/lancedb")" '
    $1 == "debug:" && $2 == "stage" { stage[$3] = $4; staged += $4 }
    $1 == "debug:" && $2 == "beside" { beside[$3] = $4 }
    END {
      stage["closing"] = stage["scratch-removal"] + stage["record"] + stage["retire"]
      split("prepare capture semantic-prepare syntax semantic zoekt-wait finalize publish closing",
            names, " ")
      row = sprintf("| %d | %s | %s | %.1f | %.1f |", files, semantic, label, total, cpu)
      for (i = 1; i <= 9; ++i) row = row sprintf(" %.2f |", stage[names[i]])
      # The zoekt stage runs beside the others (a lap of its own in
      # releases that ran it after them): the time of dravik itself is what it adds
      # to the wall time of zoekt.
      zoekt = ("zoekt" in beside) ? beside["zoekt"] : stage["zoekt"]
      row = row sprintf(" %.2f | %.2f | %.0f %% |", zoekt, total - staged, 100 * staged / total)
      own = total - zoekt
      printf "%s %.0f | %.1f | %.2f | %.0f %% | %.0f %% | %.1f | %.0f %% | %s | %s | %s |\n", row,
             rss / 1024, own, own / zoekt_alone, 100 * total / first, 100 * cpu / first_cpu,
             written, 100 * written / (first_written > 0 ? first_written : 1), snapshot_mb,
             shards_mb, vectors_mb
    }' "$err"
}

scale_bench() {
  local semantic_up_to=10000 sizes=()
  while [ $# -gt 0 ]; do
    case $1 in
      --semantic-up-to) semantic_up_to=$2; shift 2 ;;
      *) sizes+=("$1"); shift ;;
    esac
  done
  [ ${#sizes[@]} -gt 0 ] || sizes=(10000 50000 100000)
  local deps=${DRAVIK_DEPS_DIR:-$HOME/.cache/dravik-deps}
  export DRAVIK_TIMING=1 DRAVIK_EMBEDDING_MODEL=sentence-transformers/all-MiniLM-L6-v2 \
    HF_HUB_CACHE=$deps/test-models/hub HF_HUB_OFFLINE=1
  local rows=() files start
  trap 'rm -rf "$work"' EXIT
  for files in "${sizes[@]}"; do
    work=$(mktemp -d)
    start=$(date +%s.%N)
    python3 "$(dirname "$0")/synthetic_monorepo.py" "$work/mono" "$files"
    echo "$files files: generated in $(awk -v s="$start" -v e="$(date +%s.%N)" \
      'BEGIN { printf "%.1f", e - s }') s, $(megabytes "$work/mono/services") MB of sources"
    measured "$work/zoekt.time" zoekt-git-index -index "$work/zoekt-alone" -incremental=false \
      -submodules=false "$work/mono" 2> /dev/null
    local zoekt_alone zoekt_rss zoekt_cpu
    read -r zoekt_alone zoekt_rss zoekt_cpu _ < "$work/zoekt.time"
    echo "  zoekt-git-index alone: $zoekt_alone s ($zoekt_cpu s CPU), peak $((zoekt_rss / 1024)) MB"
    local semantic
    for semantic in --no-semantic --semantic; do
      [ "$semantic" = --semantic ] && [ "$files" -gt "$semantic_up_to" ] && continue
      export DRAVIK_HOME=$work/data$semantic
      rows+=("$(scale_run "$work" "$files" "$semantic" first "$zoekt_alone")")
      echo "  ${rows[-1]}"
      local first
      first=$(cut -d' ' -f1,3,4 "$work/first.time")
      rows+=("$(scale_run "$work" "$files" "$semantic" re-run "$zoekt_alone" "$first")")
      echo "  ${rows[-1]}"
      if [ "$semantic" = --no-semantic ]; then
        local changed
        changed=$(git -C "$work/mono" ls-files services | head -n 1 || true)
        echo >> "$work/mono/$changed"
        git -C "$work/mono" -c user.email=bench@dravik -c user.name=bench commit -qam "one file"
        rows+=("$(scale_run "$work" "$files" "$semantic" commit "$zoekt_alone" "$first")")
        echo "  ${rows[-1]}"
      fi
    done
    rm -rf "$work"
  done
  echo "| files | mode | run | total s | CPU s | prepare | capture | semantic-prepare | syntax |" \
    "semantic | zoekt-wait | finalize | publish | closing | zoekt | outside stages |" \
    "stages/total | peak RSS MB | dravik's own s | own/zoekt-git-index | of first |" \
    "CPU of first | written MB | written of first | snapshot MB | shards MB | vectors MB |"
  printf '%s\n' "${rows[@]}"
}

if [ "${1:-}" = --scale ]; then
  shift
  scale_bench "$@"
  exit
fi

# --- one real repository ------------------------------------------------------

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

seconds_since() { awk -v start="$1" -v end="$(date +%s.%N)" 'BEGIN { printf "%.2f", end - start }'; }
stage() { awk -v name="$2" '$1 == "debug:" && $2 == "stage" && $3 == name { print $4 }' "$1"; }

# --- SCIP indexer memory ---------------------------------------------------
# The peak of the summed resident memory of the SCIP indexer processes this
# script started (parallel parts run at once), sampled every half second
# into the file $1 (in KB) until the sampler is killed.
sample_indexer_memory() {
  local peak=0 now
  while :; do
    now=$(ps -eo pid=,ppid=,rss=,args= | awk -v root=$$ '
      { parent[$1] = $2; rss[$1] = $3; indexer[$1] = $4 ~ /node$/ && $0 ~ /scip-(python|typescript)/ }
      END {
        for (p in parent) {
          q = p
          while (q in parent && q != root && q > 1) q = parent[q]
          if (q == root && indexer[p]) sum += rss[p]
        }
        print sum + 0
      }')
    [ "$now" -gt "$peak" ] && peak=$now && echo "$peak" > "$1"
    sleep 0.5
  done
}
# ---------------------------------------------------------------------------

# Inode and modification time of every shard: equal listings mean the run
# kept the shards untouched.
shard_identity() { find "$work/data/.zoekt" -type f -name '*.zoekt' -printf '%f %i %T@\n' | sort; }

run() {
  local label=$1 start before
  shift
  before=$(shard_identity 2> /dev/null || true)
  start=$(date +%s.%N)
  # CPU seconds of dravik and every program it ran: on a busy machine they
  # say more than the wall time.
  local TIMEFORMAT='%U %S' sampler
  echo 0 > "$work/$label.indexer-kb"
  sample_indexer_memory "$work/$label.indexer-kb" &
  sampler=$!
  local failed=0
  { time dravik index "$work/repo" --no-semantic "$@" 2> "$work/$label.err" > /dev/null; } \
    2> "$work/$label.cpu" || failed=$?
  seconds_since "$start" > "$work/$label.total"
  kill "$sampler" && wait "$sampler" 2> /dev/null || true
  if [ "$failed" -ne 0 ]; then
    echo "index_bench: the $label run failed (exit $failed):" >&2
    cat "$work/$label.err" >&2
    exit "$failed"
  fi
  local shards=rebuilt cpu after
  after=$(shard_identity)
  if [ -n "$before" ] && [ "$before" = "$after" ]; then
    shards=kept
  elif [ -n "$before" ] && [ -z "$(comm -23 <(echo "$before") <(echo "$after"))" ]; then
    shards="kept, with a delta stacked on them"
  fi
  cpu=$(awk '{ printf "%.2f", $1 + $2 }' "$work/$label.cpu")
  printf '%s run: %s s total, %s s CPU, zoekt shards %s, SCIP indexers peak %.2f GB\n' "$label" \
    "$(cat "$work/$label.total")" "$cpu" "$shards" \
    "$(awk '{ print $1 / 1048576 }' "$work/$label.indexer-kb")"
  grep -E '^debug: (stage|beside) ' "$work/$label.err" | sed -E 's/^debug: (stage )?/  /'
  awk -v total="$(cat "$work/$label.total")" '$1 == "debug:" && $2 == "stage" { staged += $4 }
    END { printf "  stages cover %.1f %% of the run\n", 100 * staged / total }' "$work/$label.err"
  grep -v '^debug:' "$work/$label.err" | sed 's/^/  stderr: /' || true
}
run first "$@"
run second "$@"
# One tracked text file gains a blank line and is committed: a line of text
# would break the file when it is a pyproject.toml or package.json (often
# the first) and change what the indexers do.
changed=$(git -C "$work/repo" grep -Il . | head -n 1 || true)
echo >> "$work/repo/$changed"
git -C "$work/repo" -c user.email=bench@dravik -c user.name=bench commit -qam "one file"
run commit "$@"
language=$(dravik status repo | awk '$1 == "language:" { print $2 }')
echo "language: $language; $(dravik status repo | grep -E '^(scipState|syntax):' | tr '\n' ' ')"

start=$(date +%s.%N)
(cd "$work/repo" && ctags -R -f "$work/tags" .) 2> /dev/null
ctags=$(seconds_since "$start")
syntax=$(stage "$work/first.err" syntax)
echo "syntax stage ${syntax} s, ctags -R ${ctags} s"

start=$(date +%s.%N)
zoekt-git-index -index "$work/zoekt-alone" -incremental=false -submodules=false "$work/repo" 2>/dev/null
echo "zoekt-git-index alone: $(seconds_since "$start") s"

cpu() { awk '{ print $1 + $2 }' "$work/$1.cpu"; }
awk -v files="$files" -v language="$language" -v first="$(cat "$work/first.total")" \
  -v second="$(cat "$work/second.total")" -v commit="$(cat "$work/commit.total")" \
  -v first_cpu="$(cpu first)" -v second_cpu="$(cpu second)" \
  -v syntax="$syntax" -v ctags="$ctags" 'BEGIN {
    printf "| %d | %s | %.2f | %.2f | %.0f %% | %.0f %% | %.2f | %.0f %% | %.3f | %.2f | %.2f |\n",
           files, language, first, second, 100 * second / first, 100 * second_cpu / first_cpu,
           commit, 100 * commit / first, syntax, ctags, syntax / ctags
  }'
