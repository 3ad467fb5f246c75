#!/usr/bin/env bash
# Times the SCIP stage of `dravik index` on a real Python or TypeScript
# tree: a first run beside the indexer alone at the repository root on the
# same file set, then commits to the same file that edit one function's
# body, add a top-level function and put a parameter in front of the first
# public top-level function's (what other files can see), each run brought
# up to date from the one before, as shares of the first.
#
#   bench/scip_update_bench.sh SOURCE_DIR FILE [dravik index options...]
#
# SOURCE_DIR is copied into a scratch git repository of one commit; FILE is
# the repository path of the file the commits edit (the body edit goes into
# its first function that declares a return type and has a body of its own
# lines), a Python file for scip-python, a TypeScript file for
# scip-typescript; FILE "-.py" or "-.ts" times the first run alone. dravik,
# the indexer and scip are taken from PATH; a wrapper indexer put first on
# PATH for dravik's runs counts the files (Python) or names the projects
# (TypeScript) each process indexes and times them. Prints the load average
# before the runs; per run, wall and CPU seconds (GNU time, the run and its
# children; CPU says more than wall on a busy machine), the SCIP stage
# (DRAVIK_TIMING) beside the indexer alone and as a share of the first run,
# the processes and what they indexed, and the indexer processes' wall and
# CPU seconds (summed); then a first run over the last tree in a home of
# its own, and how many rows of the converted tables differ from those
# brought up to date.
set -euo pipefail
src=${1:?usage: scip_update_bench.sh SOURCE_DIR FILE [dravik index options...]}
file=${2:?usage: scip_update_bench.sh SOURCE_DIR FILE [dravik index options...]}
shift 2
case $file in
  *.py | *.pyi) indexer=scip-python sources='\.pyi?$' ;;
  *.ts | *.tsx) indexer=scip-typescript sources='\.(ts|tsx|mts|cts)$' ;;
  *) echo "scip_update_bench.sh: $file is neither Python nor TypeScript" >&2; exit 2 ;;
esac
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
echo "repository: $(git -C "$work/repo" ls-files | grep -cE "$sources") source files," \
  "$(git -C "$work/repo" ls-files -z | grep -zE "$sources" | (cd "$work/repo" && xargs -0 cat) |
    wc -c | awk '{ printf "%.2f", $1 / 1048576 }') MB, from $src"

# The indexer alone at the root over the file set dravik indexes
# (SCIP_ALONE="<wall s> <CPU s>" takes an earlier measurement): scip-python
# over every tracked Python file, src/ searched for imports; scip-typescript
# over the tracked tsconfig.json projects (inferred when there is none).
if [ -n "${SCIP_ALONE:-}" ]; then
  echo "$SCIP_ALONE" > "$work/alone.time"
else
  mkdir -p "$work/alone"
  if [ "$indexer" = scip-python ]; then
    git -C "$work/repo" ls-files -z | grep -zE '\.pyi?$|^pyproject\.toml$|py\.typed$' |
      (cd "$work/repo" && xargs -0 cp --parents -t "$work/alone")
    python3 - "$work/alone" << 'PY'
import json, pathlib, sys
root = pathlib.Path(sys.argv[1])
# A src layout's packages are imported from src/, as dravik's own settings say.
json.dump({"include": ["."], "extraPaths": ["src"] if (root / "src").is_dir() else []},
          open(root / "pyrightconfig.json", "w"))
PY
    alone_cmd=(scip-python index --quiet)
  else
    git -C "$work/repo" ls-files -z | (cd "$work/repo" && xargs -0 cp --parents -t "$work/alone")
    mapfile -t projects < <(git -C "$work/repo" ls-files | grep -E '(^|/)tsconfig\.json$' || true)
    alone_cmd=(scip-typescript index)
    if [ ${#projects[@]} -gt 0 ]; then alone_cmd+=("${projects[@]}"); else alone_cmd+=(--infer-tsconfig); fi
  fi
  (cd "$work/alone" && GIT_DIR=$work/repo/.git /usr/bin/time -f '%e %U %S' -o "$work/alone.raw" \
    "${alone_cmd[@]}" --output "$work/alone.scip" > /dev/null 2> "$work/alone.err") ||
    { echo "$indexer alone failed:" >&2; tail -5 "$work/alone.err" >&2; }
  awk '{ printf "%s %.1f\n", $1, $2 + $3 }' "$work/alone.raw" > "$work/alone.time"
fi
read -r alone alone_cpu < "$work/alone.time"
echo "$indexer alone: $alone s wall, $alone_cpu s CPU"

# What each process indexes: scip-python's number of files included,
# scip-typescript's project (its last argument).
real=$(command -v "$indexer")
mkdir -p "$work/bin"
cat > "$work/bin/$indexer" << WRAP
#!/usr/bin/env bash
[ "\${1:-}" = --version ] && exec "$real" "\$@"
if [ "$indexer" = scip-python ]; then
  python3 -c 'import json; print(len(json.load(open("pyrightconfig.json"))["include"]))' \
    >> "$work/files.log" 2> /dev/null || echo '?' >> "$work/files.log"
else
  for last; do :; done; echo "\${last##*/scip-typescript/}" >> "$work/files.log"
fi
exec /usr/bin/time -a -f '%e %U %S' -o "$work/indexer.log" "$real" "\$@"
WRAP
chmod +x "$work/bin/$indexer"

first=""
run() {
  local label=$1
  shift
  : > "$work/files.log"
  : > "$work/indexer.log"
  # The wrapper logs outside the run's scratch, which a confined indexer may
  # not write: with the guard inside node the indexer alone is confined.
  DRAVIK_TEST_INDEXER_GUARD=1 PATH=$work/bin:$PATH \
    /usr/bin/time -f '%e %U %S' -o "$work/$label.time" \
    dravik index "$work/repo" "$@" > /dev/null 2> "$work/$label.err" ||
    { echo "dravik index failed:" >&2; cat "$work/$label.err" >&2; }
  local total user sys scip indexed
  read -r total user sys < "$work/$label.time"
  scip=$(awk '$1 == "debug:" && $2 == "stage" && $3 == "scip" { print $4 }' "$work/$label.err")
  [ -n "$first" ] || first=$scip
  if [ "$indexer" = scip-python ]; then
    indexed="$(paste -sd+ "$work/files.log" | sed 's/^$/0/' | bc 2> /dev/null || echo '?') files"
  else
    indexed=$(paste -sd' ' "$work/files.log")
  fi
  awk -v label="$label" -v total="$total" -v cpu="$(awk -v u="$user" -v s="$sys" \
    'BEGIN { print u + s }')" -v scip="$scip" -v first="$first" -v alone="$alone" \
    -v alone_cpu="$alone_cpu" -v processes="$(wc -l < "$work/files.log")" -v indexed="$indexed" \
    -v indexer="$(awk '{ wall += $1; cpu += $2 + $3 } END { printf "%.1f s wall, %.1f s CPU", wall, cpu }' \
      "$work/indexer.log")" \
    -v indexer_cpu="$(awk '{ cpu += $2 + $3 } END { printf "%.1f", cpu }' "$work/indexer.log")" \
    'BEGIN { printf "%-10s %6.1f s wall %6.1f s CPU; SCIP stage %6.1f s = %.2f× alone (indexers %.2f× its CPU), %.0f%% of the first; %d processes: %s (%s)\n",
      label, total, cpu, scip, scip / alone, indexer_cpu / alone_cpu, 100 * scip / first, processes, indexed, indexer }'
}

run first "$@"
[[ $file == -* ]] && exit 0
# The edits, by the file's language.
edit() {
  python3 - "$work/repo/$file" "$1" << 'PY'
import ast, re, sys
path, kind = sys.argv[1], sys.argv[2]
text = open(path).read()
python = path.endswith((".py", ".pyi"))
if kind == "body" and python:
    lines = text.splitlines(keepends=True)
    for node in ast.walk(ast.parse(text)):
        if isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef)) and node.returns is not None \
                and node.body[-1].lineno > node.lineno:
            last = node.body[-1]
            lines.insert(last.lineno - 1, " " * last.col_offset + "_bench_edit = 0\n")
            break
    else:
        sys.exit("no function with a declared return type and a body of its own lines in " + path)
    text = "".join(lines)
elif kind == "body":
    # The first function or method whose head ends its line with its
    # declared return type and the body's brace.
    found = re.search(r"^([ \t]*)[^\n]*\)\s*:\s*[^\n=;{}]+\{[ \t]*\n", text, re.M)
    if not found:
        sys.exit("no function with a declared return type and a body of its own lines in " + path)
    text = text[:found.end()] + found.group(1) + "  const _benchEdit = 0;\n" + text[found.end():]
elif kind == "added":
    text += ("\n\ndef _bench_added() -> int:\n    return 0\n" if python else
             "\nexport function _benchAdded(): number {\n  return 0;\n}\n")
else:
    # A parameter in front of those of the file's first public top-level
    # function, which other files call.
    if python:
        names = [n.name for n in ast.parse(text).body
                 if isinstance(n, ast.FunctionDef) and not n.name.startswith("_")]
        heads = ["def " + names[0] + "("] if names else []
        added = "_bench_first: int = 0, "
    else:
        heads = re.findall(r"^export (?:async )?function\*? ?\w+(?:<[^>\n]*>)?\(", text, re.M)
        added = "_benchFirst: number = 0, "
    if not heads:
        sys.exit("no public top-level function in " + path)
    text = text.replace(heads[0], heads[0] + added, 1)
open(path, "w").write(text)
PY
}
edit body
commit body
run body "$@"
edit added
commit signature
run signature "$@"
edit parameter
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
