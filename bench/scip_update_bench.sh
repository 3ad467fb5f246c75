#!/usr/bin/env bash
# Times the SCIP stage of `dravik index` on a real Python tree: a first run
# beside scip-python alone at the repository root on the same file set,
# then commits to the same file that edit one function's body, add a
# top-level function and put a parameter in front of the first public
# top-level function's (what other files can see), each run brought up to
# date from the one before, as shares of the first.
#
#   bench/scip_update_bench.sh SOURCE_DIR FILE [dravik index options...]
#
# SOURCE_DIR is copied into a scratch git repository of one commit; FILE is
# the repository path of the Python file the commits edit (the body edit
# goes into its first function that declares a return type and has a body
# of its own lines). dravik, scip-python and scip are taken from PATH; a
# wrapper scip-python put first on PATH for dravik's runs counts the files
# each process indexes and times them. Prints the load average before the
# runs; per run, wall and CPU seconds (GNU time, the run and its children;
# CPU says more than wall on a busy machine), the SCIP stage (DRAVIK_TIMING)
# beside scip-python alone and as a share of the first run, the files
# indexed and the indexer processes' wall and CPU seconds (summed); then a
# first run over the last tree in a home of its own, and how many rows of
# the converted tables differ from those brought up to date.
set -euo pipefail
src=${1:?usage: scip_update_bench.sh SOURCE_DIR FILE [dravik index options...]}
file=${2:?usage: scip_update_bench.sh SOURCE_DIR FILE [dravik index options...]}
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export DRAVIK_HOME=$work/data DRAVIK_TIMING=1
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"

mkdir -p "$work/repo"
cp -a "$src/." "$work/repo/"
rm -rf "$work/repo/.git"
git -C "$work/repo" init -q
git -C "$work/repo" add -A
commit() { git -C "$work/repo" -c user.email=bench@dravik -c user.name=bench commit -qam "$1"; }
git -C "$work/repo" -c user.email=bench@dravik -c user.name=bench commit -qm bench
echo "repository: $(git -C "$work/repo" ls-files | grep -cE '\.pyi?$') Python files," \
  "$(git -C "$work/repo" ls-files -z | grep -zE '\.pyi?$' | (cd "$work/repo" && xargs -0 cat) |
    wc -c | awk '{ printf "%.2f", $1 / 1048576 }') MB, from $src"

# scip-python alone at the root, over every tracked Python file as dravik
# indexes them, src/ searched for imports (SCIP_ALONE="<wall s> <CPU s>" takes an earlier measurement).
if [ -n "${SCIP_ALONE:-}" ]; then
  echo "$SCIP_ALONE" > "$work/alone.time"
else
  mkdir -p "$work/alone"
  git -C "$work/repo" ls-files -z | grep -zE '\.pyi?$|^pyproject\.toml$|py\.typed$' |
    (cd "$work/repo" && xargs -0 cp --parents -t "$work/alone")
  python3 - "$work/alone" << 'PY'
import json, pathlib, sys
root = pathlib.Path(sys.argv[1])
# A src layout's packages are imported from src/, as dravik's own settings say.
json.dump({"include": ["."], "extraPaths": ["src"] if (root / "src").is_dir() else []},
          open(root / "pyrightconfig.json", "w"))
PY
  (cd "$work/alone" && GIT_DIR=$work/repo/.git /usr/bin/time -f '%e %U %S' -o "$work/alone.raw" \
    scip-python index --quiet --output "$work/alone.scip" > /dev/null 2> "$work/alone.err") ||
    { echo "scip-python alone failed:" >&2; tail -5 "$work/alone.err" >&2; }
  awk '{ printf "%s %.1f\n", $1, $2 + $3 }' "$work/alone.raw" > "$work/alone.time"
fi
read -r alone alone_cpu < "$work/alone.time"
echo "scip-python alone: $alone s wall, $alone_cpu s CPU"

real=$(command -v scip-python)
mkdir -p "$work/bin"
cat > "$work/bin/scip-python" << WRAP
#!/usr/bin/env bash
[ "\${1:-}" = --version ] && exec "$real" "\$@"
python3 -c 'import json; print(len(json.load(open("pyrightconfig.json"))["include"]))' \
  >> "$work/files.log" 2> /dev/null || echo '?' >> "$work/files.log"
exec /usr/bin/time -a -f '%e %U %S' -o "$work/indexer.log" "$real" "\$@"
WRAP
chmod +x "$work/bin/scip-python"

first=""
run() {
  local label=$1
  shift
  : > "$work/files.log"
  : > "$work/indexer.log"
  PATH=$work/bin:$PATH /usr/bin/time -f '%e %U %S' -o "$work/$label.time" \
    dravik index "$work/repo" "$@" > /dev/null 2> "$work/$label.err" ||
    { echo "dravik index failed:" >&2; cat "$work/$label.err" >&2; }
  local total user sys scip
  read -r total user sys < "$work/$label.time"
  scip=$(awk '$1 == "debug:" && $2 == "stage" && $3 == "scip" { print $4 }' "$work/$label.err")
  [ -n "$first" ] || first=$scip
  awk -v label="$label" -v total="$total" -v cpu="$(awk -v u="$user" -v s="$sys" \
    'BEGIN { print u + s }')" -v scip="$scip" -v first="$first" -v alone="$alone" \
    -v processes="$(wc -l < "$work/files.log")" \
    -v indexer="$(awk '{ wall += $1; cpu += $2 + $3 } END { printf "%.1f s wall, %.1f s CPU", wall, cpu }' \
      "$work/indexer.log")" \
    -v files="$(paste -sd+ "$work/files.log" | sed 's/^$/0/' | bc 2> /dev/null || echo '?')" \
    'BEGIN { printf "%-10s %6.1f s wall %6.1f s CPU; SCIP stage %6.1f s = %.2f× alone, %.0f%% of the first; %d processes, %s files (%s)\n",
      label, total, cpu, scip, scip / alone, 100 * scip / first, processes, files, indexer }'
}

run first "$@"
python3 - "$work/repo/$file" body << 'PY'
import ast, sys
path, kind = sys.argv[1], sys.argv[2]
text = open(path).read()
lines = text.splitlines(keepends=True)
for node in ast.walk(ast.parse(text)):
    if isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef)) and node.returns is not None \
            and node.body[-1].lineno > node.lineno:
        last = node.body[-1]
        lines.insert(last.lineno - 1, " " * last.col_offset + "_bench_edit = 0\n")
        break
else:
    sys.exit("no function with a declared return type and a body of its own lines in " + path)
open(path, "w").write("".join(lines))
PY
commit body
run body "$@"
printf '\n\ndef _bench_added() -> int:\n    return 0\n' >> "$work/repo/$file"
commit signature
run signature "$@"
# A parameter in front of those of the file's first top-level function
# that other files call.
python3 - "$work/repo/$file" << 'PY'
import ast, sys
path = sys.argv[1]
text = open(path).read()
functions = [node.name for node in ast.parse(text).body
             if isinstance(node, ast.FunctionDef) and not node.name.startswith("_")]
if not functions:
    sys.exit("no public top-level function in " + path)
head = "def " + functions[0] + "("
open(path, "w").write(text.replace(head, head + "_bench_first: int = 0, ", 1))
PY
commit parameter
run parameter "$@"

# A first run over the same tree in a home of its own: the converted tables
# of the run brought up to date must be those, row for row.
updated=$DRAVIK_HOME
DRAVIK_HOME=$work/fresh
run fresh "$@"
python3 - "$updated" "$DRAVIK_HOME" << 'PY'
import os, sqlite3, sys
QUERIES = [
    "SELECT language, relative_path, position_encoding, text FROM documents",
    "SELECT d.relative_path, c.chunk_index, c.start_line, c.end_line, hex(c.occurrences)"
    " FROM chunks c JOIN documents d ON d.id = c.document_id",
    "SELECT symbol, display_name, kind, documentation, hex(signature), enclosing_symbol,"
    " hex(relationships) FROM global_symbols",
    "SELECT d.relative_path, c.chunk_index, g.symbol, m.role FROM mentions m"
    " JOIN chunks c ON c.id = m.chunk_id JOIN documents d ON d.id = c.document_id"
    " JOIN global_symbols g ON g.id = m.symbol_id",
    "SELECT d.relative_path, g.symbol, e.start_line, e.start_char, e.end_line, e.end_char"
    " FROM defn_enclosing_ranges e JOIN documents d ON d.id = e.document_id"
    " JOIN global_symbols g ON g.id = e.symbol_id",
]
def rows(home):
    live = os.path.join(home, "scip/local/repo/main")
    db = sqlite3.connect(os.path.join(live, open(os.path.join(live, "current")).read().strip()))
    return sorted((i,) + tuple(r) for i, q in enumerate(QUERIES) for r in db.execute(q))
updated, fresh = rows(sys.argv[1]), rows(sys.argv[2])
differ = len(set(updated) ^ set(fresh))
print(f"converted rows: {len(updated)} brought up to date, {len(fresh)} from a first run,"
      f" {differ} differing")
PY
