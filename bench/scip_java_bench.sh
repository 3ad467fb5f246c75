#!/usr/bin/env bash
# Times `dravik index --scip` of a Java tree beside `scip-java index` alone
# on the same checkout: a first run, then a commit that adds a line to one
# Java file, each on a clean copy of the commit (no target/ kept), as the
# run's scratch copy is.
#
#   bench/scip_java_bench.sh SOURCE_DIR FILE
#
# SOURCE_DIR holds a Maven (pom.xml) or Gradle build at its root and is
# copied into a scratch git repository of one commit; FILE is the
# repository path of the Java file the second commit edits. dravik,
# scip-java, mvn and gradle are taken from PATH. Prints the load average
# before each run; per run, wall and CPU seconds (GNU time, the run and its
# children), dravik's against scip-java's as ratios, and the build tool's
# share of scip-java alone (a wrapper put first on PATH times each mvn or
# gradle process scip-java starts; dravik's own runs are confined, so they
# go without it).
#
# jsoup 1.18.3 (its sources jar under src/main/java with its pom; 77 files),
# three passes at load 18-30: a first run 0.86-1.23x scip-java's wall and
# 1.07-1.14x its CPU, a one-file commit 0.87-1.42x its wall and
# 1.03-1.24x its CPU; Maven is 87-93% of scip-java's wall.
set -euo pipefail
src=${1:?usage: scip_java_bench.sh SOURCE_DIR FILE}
file=${2:?usage: scip_java_bench.sh SOURCE_DIR FILE}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export DRAVIK_HOME=$work/data

mkdir -p "$work/repo" "$work/bin"
cp -a "$src/." "$work/repo/"
rm -rf "$work/repo/.git"
git -C "$work/repo" init -q
git -C "$work/repo" add -A
git -C "$work/repo" -c user.name=bench -c user.email=bench@example.com commit -qm first
[[ -f $work/repo/$file ]] || { echo "scip_java_bench.sh: no $file in $src" >&2; exit 2; }

for tool in mvn gradle; do
  real=$(command -v "$tool" || true)
  [[ -n $real ]] || continue
  cat >"$work/bin/$tool" <<EOF
#!/usr/bin/env bash
exec /usr/bin/time -a -f '%e %U %S' -o "$work/build.time" "$real" "\$@"
EOF
  chmod +x "$work/bin/$tool"
done

# "<wall> <cpu>" of the command, its children included.
timed() {
  /usr/bin/time -f '%e %U %S' -o "$work/run.time" "$@" >"$work/run.log" 2>&1 ||
    { cat "$work/run.log" >&2; return 1; }
  awk '{ printf "%.1f %.1f\n", $1, $2 + $3 }' "$work/run.time"
}

# scip-java alone on a clean clone of the repository's HEAD, the build tool
# timed: "<wall> <cpu> <build wall> <build cpu>".
scip_java_alone() {
  rm -rf "$work/alone" "$work/build.time"
  git clone -q "$work/repo" "$work/alone"
  # Maven first, as dravik chooses when both builds are there.
  local times tool=()
  [[ -f $work/alone/pom.xml ]] && tool=(--build-tool maven)
  times=$(cd "$work/alone" &&
    PATH=$work/bin:$PATH timed scip-java index --output "$work/alone.scip" "${tool[@]}")
  grep -q . "$work/build.time" || { echo "scip_java_bench.sh: scip-java ran no build tool" >&2; exit 1; }
  echo "$times $(awk '{ w += $1; c += $2 + $3 } END { printf "%.1f %.1f", w, c }' "$work/build.time")"
}

# One run: dravik against scip-java alone on the same commit.
run() {
  local label=$1
  echo "$label: load average $(cut -d' ' -f1-3 /proc/loadavg)"
  local dravik alone
  dravik=$(timed dravik index "$work/repo" --scip --no-semantic)
  grep -E '^summary: SCIP' "$work/run.log" || grep -E 'SCIP' "$work/run.log" | tail -1
  alone=$(scip_java_alone)
  read -r dw dc <<<"$dravik"
  read -r aw ac bw bc <<<"$alone"
  awk -v l="$label" -v dw="$dw" -v dc="$dc" -v aw="$aw" -v ac="$ac" -v bw="$bw" -v bc="$bc" 'BEGIN {
    printf "%s: dravik %.1f s wall %.1f s CPU; scip-java alone %.1f s wall %.1f s CPU; ratio %.2fx wall %.2fx CPU\n", l, dw, dc, aw, ac, dw / aw, dc / ac
    printf "%s: build tool in scip-java alone %.1f s wall %.1f s CPU (%.0f%% of wall, %.0f%% of CPU)\n", l, bw, bc, 100 * bw / aw, 100 * bc / ac
  }'
}

run "first run"
echo "// edited by scip_java_bench.sh" >>"$work/repo/$file"
git -C "$work/repo" -c user.name=bench -c user.email=bench@example.com commit -qam "one file"
run "one-file commit"
