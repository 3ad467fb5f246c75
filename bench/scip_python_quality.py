#!/usr/bin/env python3
"""How much of a Python repository's SCIP answers a grep can confirm.

    bench/scip_python_quality.py [--dravik PATH] [--modes fresh,installed]
                                 [--work DIR] REPO [REPO...]

REPO is a git work tree (a package's sdist turned into one, say). Each is
indexed by `dravik index REPO --no-semantic --slug <name>-<mode>` into a
scratch DRAVIK_HOME of each mode, with a throwaway virtual environment
first on PATH (the indexer takes its Python from there):
  fresh      the environment holds nothing but pip (a machine where the
             project was never installed);
  installed  `pip install --no-deps REPO` went into it first.
Then the answers of `dravik mcp` are held against the source, per mode.

How it counts (so the figures can be reproduced):
- Grep-visible: a line holding the name as an identifier token of Python's
  own tokenizer (so not inside a string, a docstring or a comment); a file
  the tokenizer refuses counts by a word-boundary regex over its lines.
- Test files: tracked .py files with a path component "tests" or "test",
  or named test_*.py, *_test.py or conftest.py.
- Symbols asked for: the syntax layer's top-level classes and functions
  (syntax_symbols rows without a parent, kinds TYPE and METHOD) of tracked
  .py files outside tests, docs/ and examples/, whose name has 4 or more
  characters, does not start with "_", is the name of no other declaration
  of the repository (syntax_symbols) nor of two or more symbols the SCIP
  index defines, is no name a test file binds itself (an assignment's
  target, a parameter, `for name`, `as name`) nor one that a file imports
  from a module outside the repository (pydantic's `from pydantic_core
  import ValidationError` beside its own v1 class): a grep cannot tell such
  uses apart. And it is grep-visible in a test file. They are asked for
  by name; where the name is ambiguous (an attribute of the same name, say),
  by the candidate of the same kind whose module is the declaring file's.
- refs: for each symbol, the grep-visible test-file lines, against the
  lines of every place findReferences lists (all pages). The figure is
  found / grep-visible, summed over the symbols.
- calls: for each symbol, the call sites grep sees (lines of all tracked .py
  files where the name token is followed by "(", not after "def" or
  "class"), against callHierarchy's incoming callers (depth 1, all pages): a
  site is found when its caller is listed, the caller being the innermost
  class or function the syntax layer declares around the line, its
  decorators counted in (a node's path and line: a call in
  `@pytest.mark.parametrize(...)` is the decorated test's), or the file
  itself at its top level (a node with a "note"). Found / grep-visible,
  summed over the symbols.
- mismatched: the occurrences of global symbols in the snapshot's Python
  documents (modules left out) whose text at their range is not the symbol's
  name, over all such occurrences. Occurrences whose text is a name some
  import of the repository binds with "as" or an import's whole "a as b",
  and those inside `__all__ = ...` lines, are aliases and counted apart. The chunks are decompressed with the
  `zstd` program.
Prints one table row per repository and mode, and the symbols with the
lowest recall when --verbose is given.
"""
import argparse
import ast
import collections
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import tokenize

from index_runs import index_without_semantic, live_snapshot, run
from protobuf_fields import fields, packed

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "agent_lookups"))
from mcp_client import McpClient  # noqa: E402

TEST_PARTS = {"tests", "test"}


def is_test(path):
    parts = path.split("/")
    name = parts[-1]
    return (bool(TEST_PARTS & set(parts[:-1])) or name.startswith("test_")
            or name.endswith("_test.py") or name == "conftest.py")


def python_files(repo):
    return [p for p in run(["git", "-C", repo, "ls-files", "*.py"]).splitlines()]


def read_lines(repo, path):
    try:
        with open(os.path.join(repo, path), encoding="utf-8", errors="replace") as f:
            return f.read().split("\n")
    except OSError:
        return []


# --- the environment and the index run ---------------------------------------

def make_venv(work, mode, repo):
    venv = os.path.join(work, f"venv-{mode}-{os.path.basename(repo)}")
    shutil.rmtree(venv, ignore_errors=True)
    run([sys.executable, "-m", "venv", venv])
    if mode == "installed":
        run([os.path.join(venv, "bin", "pip"), "install", "--quiet", "--no-deps", repo])
    return venv


def index(dravik, repo, slug, home, venv):
    env = dict(os.environ, DRAVIK_HOME=home,
               PATH=os.path.join(venv, "bin") + os.pathsep + os.environ["PATH"])
    return index_without_semantic(dravik, repo, slug, env)


def answer(tools, tool, **arguments):
    """The structured answer of a tool call; None when the tool reports an error."""
    result = tools.call_tool(tool, arguments)
    return None if result.get("isError") else result["structuredContent"]


# --- what is asked and what grep sees -----------------------------------------

class Tokens:
    """Where each identifier stands in a file, where one is called, and which
    names the file binds itself."""

    def __init__(self, repo, path):
        self.names = collections.defaultdict(set)  # name -> line numbers
        self.called = collections.defaultdict(set)
        self.bound = set()
        lines = read_lines(repo, path)
        try:
            tokens = list(tokenize.generate_tokens(iter(line + "\n" for line in lines).__next__))
        except (tokenize.TokenError, SyntaxError, IndentationError):
            for number, line in enumerate(lines, 1):
                for name in re.findall(r"[A-Za-z_]\w*", line):
                    self.names[name].add(number)
                for name in re.findall(r"([A-Za-z_]\w*)\s*\(", line):
                    self.called[name].add(number)
            return
        previous = None
        parameters = 0  # the depth of parentheses inside a def's parameter list
        named_def = False  # just after "def <name>"
        starts = (None, tokenize.NEWLINE, tokenize.INDENT, tokenize.DEDENT)
        for token, following in zip(tokens, tokens[1:] + [None]):
            after = following.string if following is not None else ""
            before = previous.string if previous is not None else ""
            if token.type == tokenize.NAME:
                self.names[token.string].add(token.start[0])
                if after == "(" and before not in ("def", "class"):
                    self.called[token.string].add(token.start[0])
                at_start = previous is None or previous.type in starts
                if ((at_start and after in ("=", ":")) or before in ("for", "as")
                        or (parameters == 1 and before in ("(", ",", "*", "**"))):
                    self.bound.add(token.string)
            if token.string == "(" and (parameters or named_def):
                parameters += 1
            elif token.string == ")" and parameters:
                parameters -= 1
            named_def = token.type == tokenize.NAME and before == "def"
            if token.type not in (tokenize.NL, tokenize.COMMENT):
                previous = token


def tokens_of(repo, files):
    return {path: Tokens(repo, path) for path in files}

def syntax_trees(repo, files):
    """(path, ast module) of each file Python parses."""
    for path in files:
        try:
            yield path, ast.parse("\n".join(read_lines(repo, path)))
        except (SyntaxError, ValueError):
            continue


def imports(repo, files):
    """(names the files import from modules that no file of the repository
    is, names imports bind with "as")."""
    own = set()
    for path in files:
        parts = path[:-3].split("/")
        if parts[-1] == "__init__":
            parts.pop()
        own |= {".".join(parts[i:]) for i in range(len(parts))}
    outside, aliases = set(), set()
    for _, tree in syntax_trees(repo, files):
        for node in ast.walk(tree):
            if isinstance(node, (ast.Import, ast.ImportFrom)):
                aliases |= {alias.asname for alias in node.names if alias.asname}
            if isinstance(node, ast.ImportFrom) and node.level == 0 and node.module not in own:
                outside |= {alias.asname or alias.name for alias in node.names}
    return outside, aliases


def scip_definition_counts(conn):
    """How many symbols the SCIP index defines in its documents, by name."""
    rows = conn.execute(
        "SELECT g.symbol FROM global_symbols g WHERE EXISTS (SELECT 1 FROM mentions m "
        "WHERE m.symbol_id = g.id AND (m.role & 1) <> 0)")
    counts = collections.Counter()
    for (symbol,) in rows:
        parsed = leaf(symbol)
        if parsed and parsed[1] not in ("/", ":", "()"):
            counts[parsed[0]] += 1
    return counts


def asked_symbols(db, repo, files, tokens):
    conn = sqlite3.connect(f"file:{db}?mode=ro", uri=True)
    counts = collections.Counter(n for (n,) in conn.execute("SELECT name FROM syntax_symbols"))
    defined = scip_definition_counts(conn)
    outside, _ = imports(repo, files)
    rows = conn.execute(
        "SELECT name, kind, file_path FROM syntax_symbols WHERE parent_symbol IS NULL "
        "AND kind IN ('TYPE', 'METHOD') AND file_path LIKE '%.py'").fetchall()
    conn.close()
    in_tests, bound = set(), set()
    for path, found in tokens.items():
        if is_test(path):
            in_tests |= found.names.keys()
            bound |= found.bound
    asked = []
    for name, kind, path in rows:
        top = path.split("/")[0]
        if (is_test(path) or top in ("docs", "examples") or len(name) < 4
                or name.startswith("_") or counts[name] != 1 or defined[name] > 1
                or name in outside):
            continue
        if name in in_tests and name not in bound:
            asked.append((name, kind, path))
    return sorted(asked)


def places(entries):
    return {(entry["path"], entry["line"]) for entry in entries}


def resolved(tools, slug, name, kind, path):
    """The SCIP symbol to ask for the declaration `name` of `path`."""
    result = tools.call_tool("goToDefinition", {"repo": slug, "symbol": name})
    content = result.get("structuredContent") or {}
    if not result.get("isError"):
        return content.get("symbol", name)
    module = os.path.splitext(os.path.basename(path))[0]
    suffix = "#" if kind == "TYPE" else "()."
    # "... `pkg.cli`/load_dotenv()." for load_dotenv of pkg/cli.py.
    own = re.compile(rf"[ `.]{re.escape(module)}`?/{re.escape(name + suffix)}$")
    for candidate in content.get("candidates", []):
        if own.search(candidate["symbol"]):
            return candidate["symbol"]
    return name


def pages(tools, tool, key, **arguments):
    """Every entry of the list `key` of a tool's answer, page after page."""
    entries, offset = [], 0
    while offset is not None:
        found = answer(tools, tool, offset=offset, **arguments)
        if found is None:
            return entries
        entries += found.get(key, [])
        offset = found.get("nextOffset")
    return entries


class Declarations:
    """The syntax layer's declarations of a snapshot, for the caller of a line."""

    def __init__(self, db, decorated):
        conn = sqlite3.connect(f"file:{db}?mode=ro", uri=True)
        self.by_path = collections.defaultdict(list)
        for path, first, last, name_line in conn.execute(
                "SELECT file_path, declaration_start_line, declaration_end_line, "
                "selection_start_line FROM syntax_symbols WHERE kind IN ('TYPE', 'METHOD')"):
            first = min(first + 1, decorated.get((path, name_line + 1), first + 1))
            self.by_path[path].append((first, last + 1, name_line + 1))
        conn.close()

    def caller(self, path, line):
        """(path, line of the innermost declaration's name) around the line,
        its decorators included; (path, None) at the top of the file."""
        around = [d for d in self.by_path.get(path, ()) if d[0] <= line <= d[1]]
        if not around:
            return path, None
        return path, max(around, key=lambda d: (d[0], -d[1]))[2]


def decorator_starts(repo, files):
    """(path, line of a decorated definition's name) -> its first decorator's line."""
    starts = {}
    for path, tree in syntax_trees(repo, files):
        for node in ast.walk(tree):
            if (isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef, ast.ClassDef))
                    and node.decorator_list):
                starts[(path, node.lineno)] = min(d.lineno for d in node.decorator_list)
    return starts


def caller_keys(caller):
    """(path, line) of a caller node, (path, None) for a file's top level.
    Answers of earlier versions kept the place under "location" and gave the
    top level of every file one node without a place."""
    place = caller.get("location") or caller
    if "note" in caller or not place.get("path"):
        return {(site.get("path", caller.get("path")), None) for site in caller["sites"]}
    return {(place["path"], place["line"])}


def measure_symbols(tools, slug, tokens, declarations, asked):
    rows = []
    for name, kind, path in asked:
        symbol = resolved(tools, slug, name, kind, path)
        visible_refs = {(path, line) for path, found in tokens.items() if is_test(path)
                        for line in found.names.get(name, ())}
        found_refs = places(pages(tools, "findReferences", "references", repo=slug,
                                  symbol=symbol, limit=1000))
        visible_calls = {(path, line) for path, found in tokens.items()
                         for line in found.called.get(name, ())}
        callers = set()
        for caller in pages(tools, "callHierarchy", "incoming", repo=slug, symbol=symbol,
                            direction="incoming", depth=1, limit=200):
            callers |= caller_keys(caller)
        found_calls = {site for site in visible_calls if declarations.caller(*site) in callers}
        rows.append((name, len(visible_refs & found_refs), len(visible_refs),
                     len(found_calls), len(visible_calls)))
    return rows


# --- occurrences against their text ---------------------------------------------

def occurrences(payload):
    """(range, symbol, roles) of a chunk's Document."""
    for number, value in fields(payload):
        if number != 2:
            continue
        rng, symbol, roles = [], "", 0
        for n, v in fields(value):
            if n == 1:
                rng = packed(v) if isinstance(v, bytes) else rng + [v]
            elif n in (8, 9):
                rng = [x for _, x in fields(v)]
            elif n == 2:
                symbol = v.decode()
            elif n == 3:
                roles = v
        yield rng, symbol, roles


def leaf(symbol):
    """(name, suffix) of a SCIP symbol's last descriptor; None when unparsed."""
    rest = symbol
    for _ in range(4):
        if rest.startswith("`"):
            rest = rest[rest.index("`", 1) + 1:].lstrip(" ")
        else:
            rest = rest.split(" ", 1)[1] if " " in rest else ""
    descriptors = re.findall(r"(`(?:[^`]|``)*`|[\w$+\-]*)(\([^)]*\)\.|[#./:!]|)|\(([^)]*)\)|\[([^\]]*)\]",
                             rest)
    descriptors = [d for d in descriptors if any(d)]
    if not descriptors:
        return None
    name, suffix, parameter, type_parameter = descriptors[-1]
    if parameter or type_parameter:
        return parameter or type_parameter, "()"
    return name.strip("`").replace("``", "`"), suffix


def measure_mismatches(db, repo, files):
    _, aliases = imports(repo, files)
    exports = {path for path in files
               if any(line.lstrip().startswith("__all__") for line in read_lines(repo, path))}
    conn = sqlite3.connect(f"file:{db}?mode=ro", uri=True)
    total = mismatched = alias = 0
    examples = collections.Counter()
    lines_of = {}
    for path, blob in conn.execute(
            "SELECT d.relative_path, c.occurrences FROM chunks c "
            "JOIN documents d ON d.id = c.document_id WHERE d.relative_path LIKE '%.py'"):
        raw = subprocess.run(["zstd", "-dcq"], input=blob, capture_output=True, check=True).stdout
        lines = lines_of.setdefault(path, read_lines(repo, path))
        for rng, symbol, roles in occurrences(raw):
            if not symbol or symbol.startswith("local ") or len(rng) != 3:
                continue
            parsed = leaf(symbol)
            if not parsed or parsed[1] == "/" or parsed == ("__init__", ":"):
                continue
            line = lines[rng[0]] if rng[0] < len(lines) else ""
            text = line.encode("utf-16-le")[rng[1] * 2:rng[2] * 2].decode("utf-16-le", "replace")
            total += 1
            if text == parsed[0]:
                continue
            if text in aliases or " as " in text or (path in exports and "__all__" in line):
                alias += 1
            else:
                mismatched += 1
                examples[(text, parsed[0])] += 1
    conn.close()
    return total, mismatched, alias, examples


# --- the table ---------------------------------------------------------------

def percent(part, whole):
    return f"{100.0 * part / whole:5.1f}%" if whole else "    -"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("repos", nargs="+", metavar="REPO")
    parser.add_argument("--dravik", default=shutil.which("dravik") or "dravik")
    parser.add_argument("--modes", default="fresh,installed")
    parser.add_argument("--work", help="keep the data root and environments here")
    parser.add_argument("--measure-only", action="store_true",
                        help="measure the snapshots already in --work without indexing")
    parser.add_argument("--verbose", action="store_true")
    args = parser.parse_args()
    work = args.work or tempfile.mkdtemp(prefix="scip-python-quality-")
    print(f"{'repository':<12} {'mode':<9} {'index s':>8} {'symbols':>7} {'refs':>16} "
          f"{'calls':>16} {'mismatched':>18} {'aliases':>7}")
    for repo in args.repos:
        repo = os.path.abspath(repo)
        name = os.path.basename(repo)
        files = python_files(repo)
        tokens = tokens_of(repo, files)
        decorated = decorator_starts(repo, files)
        for mode in args.modes.split(","):
            slug = f"{name}-{mode}"
            home = os.path.join(work, f"home-{mode}")
            if args.measure_only:
                db, seconds, log = live_snapshot(home, slug), 0.0, ""
            else:
                venv = make_venv(work, mode, repo)
                db, seconds, log = index(args.dravik, repo, slug, home, venv)
            tools = McpClient(args.dravik, dict(os.environ, DRAVIK_HOME=home))
            rows = measure_symbols(tools, slug, tokens, Declarations(db, decorated),
                                   asked_symbols(db, repo, files, tokens))
            tools.close()
            total, mismatched, alias, examples = measure_mismatches(db, repo, files)
            refs = (sum(r[1] for r in rows), sum(r[2] for r in rows))
            calls = (sum(r[3] for r in rows), sum(r[4] for r in rows))
            print(f"{name:<12} {mode:<9} {seconds:8.1f} {len(rows):7d} "
                  f"{refs[0]:5d}/{refs[1]:<5d}{percent(*refs)} "
                  f"{calls[0]:5d}/{calls[1]:<5d}{percent(*calls)} "
                  f"{mismatched:6d}/{total:<6d}{percent(mismatched, total)} {alias:7d}",
                  flush=True)
            if args.verbose:
                for line in log.splitlines():
                    if line.startswith(("warning:", "note:")):
                        print(f"    {line}")
                worst = sorted(rows, key=lambda r: (r[1] - r[2], r[3] - r[4]))[:10]
                for n, fr, vr, fc, vc in worst:
                    print(f"    {n:<30} refs {fr}/{vr}  calls {fc}/{vc}")
                for (text, symbol_name), count in examples.most_common(10):
                    print(f"    mismatch {count:5d}  text {text!r} on {symbol_name!r}")


if __name__ == "__main__":
    main()
