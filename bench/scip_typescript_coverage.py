#!/usr/bin/env python3
"""How much of a TypeScript repository SCIP covers, and how many of its
`interface X extends Y` clauses reach the type relationships.

    bench/scip_typescript_coverage.py [--dravik PATH] [--work DIR] REPO [REPO...]

REPO is a git work tree (an npm package's sources turned into one, say),
indexed by `dravik index REPO --no-semantic` into a scratch DRAVIK_HOME
under --work. Per repository it prints:
- state: the snapshot's SCIP state, and the seconds the index run took;
- coverage: tracked .ts/.tsx files (git ls-files) with a document in the
  snapshot's documents table, over all of them;
- extends: the `interface X extends A, B<T>, ns.C` clauses a regular
  expression finds in those files, outside block comments and lines that
  start with // (one pair per named base, the base taken by its last name),
  over which typeHierarchy (asked through `dravik mcp` for the subtypes of
  each SCIP symbol of a type of the base's name in global_symbols) gives X
  in that file as a direct subtype. A base defined outside the repository
  (a standard library's Iterable, say) has no such symbol: its pairs count
  as missed.
"""
import argparse
import os
import re
import sqlite3
import sys

from index_runs import index_without_semantic, run

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "agent_lookups"))
from mcp_client import McpClient  # noqa: E402

# Block comments, and line comments that start a line (commented-out code).
COMMENT = re.compile(r"/\*.*?\*/|^[ \t]*//.*$", re.S | re.M)
INTERFACE = re.compile(r"\binterface\s+([A-Za-z_$][\w$]*)\s*(?:<[^{]*?>)?\s*extends\s+([^{]+)\{",
                       re.S)


def typescript_files(repo):
    return run(["git", "-C", repo, "ls-files", "*.ts", "*.tsx"]).splitlines()


def base_names(clause):
    """The last name of each base in `A, B<T>, ns.C` (generic arguments skipped)."""
    depth, names, current = 0, [], ""
    for c in clause:
        if c == "<":
            depth += 1
        elif c == ">":
            depth -= 1
        elif c == "," and depth == 0:
            names.append(current)
            current = ""
        elif depth == 0:
            current += c
    names.append(current)
    out = []
    for name in names:
        found = re.findall(r"[A-Za-z_$][\w$]*", name)
        if found:
            out.append(found[-1])
    return out


def extends_pairs(repo, files):
    pairs = set()
    for path in files:
        try:
            with open(os.path.join(repo, path), encoding="utf-8", errors="replace") as f:
                text = f.read()
        except OSError:
            continue
        for match in INTERFACE.finditer(COMMENT.sub("", text)):
            for base in base_names(match.group(2)):
                pairs.add((path, match.group(1), base))
    return pairs


def type_symbols(db):
    """Name -> the snapshot's SCIP symbols of types of that name."""
    symbols = {}
    if db.execute("SELECT 1 FROM sqlite_master WHERE name = 'global_symbols'").fetchone():
        for (symbol,) in db.execute("SELECT symbol FROM global_symbols WHERE symbol LIKE '%#'"):
            match = re.search(r"([A-Za-z_$][\w$]*)#$", symbol)
            if match:
                symbols.setdefault(match.group(1), []).append(symbol)
    return symbols


def subtypes_of(client, repo, symbols):
    """(path, name) of the direct subtypes typeHierarchy gives each symbol."""
    out = set()
    for symbol in symbols:
        offset = 0
        while offset is not None:
            result = client.call_tool("typeHierarchy", {
                "repo": repo, "symbol": symbol, "direction": "subtypes", "limit": 200,
                "offset": offset})
            answer = result.get("structuredContent") or {}
            if "error" in answer:
                break
            out.update((node.get("path"), node["name"]) for node in answer.get("subtypes", []))
            offset = answer.get("nextOffset")
    return out


def measure(dravik, repo, home):
    slug = os.path.basename(os.path.abspath(repo))
    snapshot, seconds, log = index_without_semantic(dravik, repo, slug,
                                                    dict(os.environ, DRAVIK_HOME=home))
    db = sqlite3.connect(snapshot)
    state = db.execute("SELECT scip_state FROM dravik_snapshot").fetchone()[0]
    files = typescript_files(repo)
    documents = set()
    if db.execute("SELECT 1 FROM sqlite_master WHERE name = 'documents'").fetchone():
        documents = {row[0] for row in db.execute("SELECT relative_path FROM documents")}
    covered = sum(1 for path in files if path in documents)
    pairs = extends_pairs(repo, files)
    symbols = type_symbols(db)
    client = McpClient(dravik, dict(os.environ, DRAVIK_HOME=home))
    try:
        subtypes = {base: subtypes_of(client, slug, symbols.get(base, []))
                    for base in {b for _, _, b in pairs}}
    finally:
        client.close()
    found = sum(1 for path, name, base in pairs if (path, name) in subtypes[base])
    warnings = [line for line in log.splitlines() if line.startswith("warning")]
    return slug, state, seconds, covered, len(files), found, len(pairs), warnings


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--dravik", default="dravik")
    parser.add_argument("--work", default="/tmp/scip_typescript_coverage")
    parser.add_argument("repos", nargs="+")
    args = parser.parse_args()
    home = os.path.join(args.work, "home")
    os.makedirs(home, exist_ok=True)
    print("| repository | SCIP state | index s | coverage | interface extends |")
    print("|---|---|---|---|---|")
    for repo in args.repos:
        slug, state, seconds, covered, total, found, pairs, warnings = measure(
            args.dravik, repo, home)
        share = f"{covered}/{total} ({100 * covered / total:.1f}%)" if total else "-"
        print(f"| {slug} | {state} | {seconds:.1f} | {share} | {found}/{pairs} |", flush=True)
        for line in warnings:
            print(f"  {line}", file=sys.stderr)


if __name__ == "__main__":
    main()
