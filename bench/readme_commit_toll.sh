#!/usr/bin/env bash
# What a commit that changes only the README costs `dravik index` once the
# previous commit's SCIP data is live: the CPU seconds of the run and all
# its children, and the programs it starts, counted by name (one execve
# each; git's own helpers included).
#
#   bench/readme_commit_toll.sh SOURCE_DIR [RUNS]   (default 5 runs)
#
# SOURCE_DIR is copied into a scratch git repository, indexed once with
# --no-semantic (SCIP on, waited for), then RUNS times a line is appended to
# README.md, committed and indexed, timed with GNU time; one more such run
# is traced with strace for the program starts. dravik and the external
# tools are taken from PATH. Prints the CPU seconds of each timed run, their
# median, and the starts of the traced run, git's by what they ask:
#   cpu: 0.61 0.58 0.66 0.59 0.60   median 0.60
#   starts: 19 (git 14, universal-ctags 2, dravik 1, dravik-supervise 1, ...)
#   git: 8 (ls-files -v --stage 2, diff-files 2, config 2, ...)
#
# Three runs each, load average 20-46 on 8 cores, median CPU seconds and
# program starts (git's among them), before and after the previous commit's
# SCIP tables were taken for a commit that changes only documentation, the
# supervisor forked its program instead of executing itself again and the
# capture's git answers were reused:
#   flask     1.21 s, 116 starts (git 22)  ->  0.35 s, 33 starts (git 14)
#   werkzeug  1.76 s, 114 starts (git 22)  ->  0.35 s, 33 starts (git 14)
#   zod       2.36 s,  71 starts (git 21)  ->  0.37 s, 31 starts (git 14)
# Before, each such commit ran the indexer over its kept groups and
# `scip expt-convert`; after, no SCIP program starts.
#
# Three runs each, load average 23-31, before and after git's reads ran
# without the supervisor and the supervisor started its program without an
# exec step of its own (15 supervised children a run, at three starts each,
# became one at two):
#   flask     0.31 s, 47 starts  ->  0.27 s, 19 starts
#   werkzeug  0.32 s, 47 starts  ->  0.34 s, 19 starts
#   zod       0.36 s, 48 starts  ->  0.29 s, 19 starts
# (19: dravik, git 14, dravik-supervise and zoekt-git-index, which starts
# universal-ctags once or twice.)
#
# Two rounds each, load average 5-15, median CPU seconds, before and after
# the run read git's word on its tracked files once for the language, the
# capture and the SCIP inputs (the check after publication once more, for
# what changed meanwhile and the dirty files), and asked for the top level
# and HEAD in one rev-parse:
#   flask     0.32 / 0.34 s, 19 starts (git 14)  ->  0.32 / 0.31 s, 13 starts (git 8)
#   werkzeug  0.30 / 0.35 s, 18 starts (git 14)  ->  0.30 / 0.38 s, 13 starts (git 8)
#   zod       0.35 / 0.38 s, 19 starts (git 14)  ->  0.31 / 0.32 s, 13 starts (git 8)
# A git start costs about 2 ms of CPU here: the change is within the noise.
# The line "git:" counts git's starts by what they ask.
set -euo pipefail
source_dir=${1:?usage: readme_commit_toll.sh SOURCE_DIR [RUNS]}
runs=${2:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export DRAVIK_HOME=$work/home
repo=$work/repo

cp -r "$source_dir" "$repo"
rm -rf "$repo/.git"
git -C "$repo" init -q
git -C "$repo" add -A
git -C "$repo" -c user.name=bench -c user.email=bench@localhost commit -qm first
[ -e "$repo/README.md" ] || { echo "# $(basename "$source_dir")" > "$repo/README.md"; }

commit_readme() {
  echo "A line more, $1." >> "$repo/README.md"
  git -C "$repo" add README.md
  git -C "$repo" -c user.name=bench -c user.email=bench@localhost commit -qm "readme $1"
}

dravik index "$repo" --no-semantic --slug toll > /dev/null 2> "$work/first.err"
grep -q "precise navigation (SCIP)" "$work/first.err" || {
  echo "the first run did not bring SCIP data:" >&2
  cat "$work/first.err" >&2
  exit 1
}

cpus=()
for i in $(seq 1 "$runs"); do
  commit_readme "$i"
  /usr/bin/time -f '%U %S' -o "$work/time" dravik index "$repo" --no-semantic --slug toll \
    > /dev/null 2> "$work/run.err"
  cpus+=("$(awk '{ printf "%.2f", $1 + $2 }' "$work/time")")
done
median=$(printf '%s\n' "${cpus[@]}" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
echo "cpu: ${cpus[*]}   median $median"

commit_readme traced
strace -f -qq -s 256 -e trace=execve -o "$work/trace" dravik index "$repo" --no-semantic --slug toll \
  > /dev/null 2> "$work/run.err"
# Successful execve calls: `PID execve("/path/to/program", ...) = 0`.
grep -E 'execve\(.*\) = 0$' "$work/trace" | sed -E 's/^[0-9]+ +execve\("([^"]*)".*/\1/' |
  awk -F/ '{ n[$NF]++; total++ } END {
    printf "starts: %d (", total
    first = 1
    PROCINFO["sorted_in"] = "@val_num_desc"
    for (name in n) { printf "%s%s %d", first ? "" : ", ", name, n[name]; first = 0 }
    print ")"
  }'
# git's starts by what they ask: its words up to the first option, the
# options that tell the query apart ("ls-files -v --stage") kept.
grep -E 'execve\(.*\) = 0$' "$work/trace" | grep -E '^[0-9]+ +execve\("[^"]*/git"' |
  sed -E 's/^[0-9]+ +execve\("[^"]*", \[//; s/\], .*//; s/"git", "-C", "[^"]*", //' |
  sed -E 's/"//g; s/, / /g; s/ -z//; s/ --name-only//; s/ (--no-|--ignore-|--local|--get|--path-format).*//' |
  sort | uniq -c | sort -rn | awk '{ n = $1; $1 = ""; line = line (line ? ", " : "") substr($0, 2) " " n; total += n }
    END { print "git: " total " (" line ")" }'
echo "stderr of the traced run:"
cat "$work/run.err"
