#!/usr/bin/env bash
# Times the Python SCIP stage of `dravik index` on a real Python tree beside
# scip-python run once on the whole project with the project's own
# configuration, and how evenly the stage's scip-python processes end.
#
#   bench/scip_parts_bench.sh SOURCE_DIR [dravik index options...]
#
# SOURCE_DIR is copied into a scratch git repository of one commit. dravik,
# scip-python and scip are taken from PATH; a wrapper scip-python put first
# on PATH for dravik's run times each process (GNU time). Prints
#   - scip-python alone: wall and CPU seconds;
#   - dravik's SCIP stage (DRAVIK_TIMING) and that ÷ scip-python alone;
#   - each group's (one scip-python process's) wall and CPU seconds, peak
#     memory and file count;
#   - each worker's (the processes that ran one after another, told apart
#     by when they started and ended) groups, wall and CPU seconds, and the
#     slowest ÷ the mean worker (CPU says more than wall time on a busy
#     machine).
# The two runs go one after the other, so neither slows the other.
set -euo pipefail
src=${1:?usage: scip_parts_bench.sh SOURCE_DIR [dravik index options...]}
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export DRAVIK_HOME=$work/data DRAVIK_TIMING=1

mkdir -p "$work/repo"
cp -a "$src/." "$work/repo/"
rm -rf "$work/repo/.git"
git -C "$work/repo" init -q
git -C "$work/repo" add -A
git -C "$work/repo" -c user.email=bench@dravik -c user.name=bench commit -qm bench
echo "repository: $(git -C "$work/repo" ls-files | grep -cE '\.pyi?$') Python files," \
  "$(git -C "$work/repo" ls-files -z | grep -zE '\.pyi?$' | (cd "$work/repo" && xargs -0 cat) |
    wc -c | awk '{ printf "%.1f", $1 / 1048576 }') MB, from $src"

# scip-python alone, as the project configures it (SCIP_ALONE="<wall s> <user s>
# <system s>" takes an earlier measurement instead).
if [ -n "${SCIP_ALONE:-}" ]; then
  echo "$SCIP_ALONE" > "$work/alone.time"
else
  (cd "$work/repo" && /usr/bin/time -f '%e %U %S' -o "$work/alone.time" \
    scip-python index --quiet --output "$work/alone.scip" > /dev/null 2> "$work/alone.err") ||
    { echo "scip-python alone failed:" >&2; cat "$work/alone.err" >&2; }
fi
read -r alone alone_user alone_sys < "$work/alone.time"
echo "scip-python alone: $alone s wall, $(awk -v u="$alone_user" -v s="$alone_sys" \
  'BEGIN { printf "%.1f", u + s }') s CPU"

# dravik, with every scip-python process logged.
real=$(command -v scip-python)
mkdir -p "$work/bin"
cat > "$work/bin/scip-python" << EOF
#!/usr/bin/env bash
[ "\${1:-}" = --version ] && exec "$real" "\$@"
status=0
start=\$(date +%s.%N)
/usr/bin/time -f '%e %U %S %M' -o "\$PWD.time" "$real" "\$@" || status=\$?
end=\$(date +%s.%N)
files=\$(python3 -c 'import json; print(len(json.load(open("pyrightconfig.json"))["include"]))' 2> /dev/null || echo '?')
echo "\$PWD \$start \$end \$(tail -n 1 "\$PWD.time") \$files" >> "$work/parts.log"
exit \$status
EOF
chmod +x "$work/bin/scip-python"
# The wrapper logs outside the run's scratch, which a confined indexer may
# not write: with the guard inside node the indexer alone is confined.
DRAVIK_TEST_INDEXER_GUARD=1 PATH=$work/bin:$PATH \
  /usr/bin/time -f '%e %U %S' -o "$work/dravik.time" \
  dravik index "$work/repo" "$@" > /dev/null 2> "$work/dravik.err" ||
  { echo "dravik index failed:" >&2; cat "$work/dravik.err" >&2; }
grep -E '^(warning|note):' "$work/dravik.err" | sed 's/^/  /' || true
scip=$(awk '$1 == "debug:" && $2 == "stage" && $3 == "scip" { print $4 }' "$work/dravik.err")
read -r total total_user total_sys < "$work/dravik.time"
echo "dravik index: $total s wall, $(awk -v u="$total_user" -v s="$total_sys" \
  'BEGIN { printf "%.1f", u + s }') s CPU; SCIP stage $scip s = $(awk -v a="$scip" -v b="$alone" \
  'BEGIN { printf "%.2f", a / b }')× scip-python alone"
# Groups in the order they started; a group joins the worker that ended
# last no later than it started (within 3 s), else a new worker.
sort -k2,2n "$work/parts.log" | awk '
  { start = $2; end = $3; wall = $4; cpu = $5 + $6
    printf "  group %s: %.1f s wall, %.1f s CPU, %d MB peak, %s files\n", $1, wall, cpu, $7 / 1024, $8
    best = 0
    for (w = 1; w <= n; w += 1)
      if (ends[w] <= start + 3 && (!best || ends[w] > ends[best])) best = w
    if (!best) { best = ++n; starts[best] = start }
    ends[best] = end; cpus[best] += cpu; groups[best] += 1 }
  END {
    for (w = 1; w <= n; w += 1) {
      wall = ends[w] - starts[w]; sum += wall; cpu_sum += cpus[w]
      if (wall > slowest) slowest = wall
      if (cpus[w] > slowest_cpu) slowest_cpu = cpus[w]
      printf "  worker %d: %d groups, %.1f s wall, %.1f s CPU\n", w, groups[w], wall, cpus[w] }
    if (n) printf "workers: %d; slowest/mean %.2f wall, %.2f CPU\n", n,
      slowest / (sum / n), slowest_cpu / (cpu_sum / n) }' | sed "s#/[^ ]*/scip-python-parts/##"
