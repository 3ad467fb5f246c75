#!/usr/bin/env python3
"""Whether findReferences counts the files that import a name of the
repository's own code, or names those it could not count.

    bench/agent_lookups/reference_totals.py --repo SLUG --path DIR
        [--dravik PATH] [--limit N] [--details FILE]

The repository at DIR must be indexed under SLUG already (in $DRAVIK_HOME).
The lookups are import_positions.py's: every named import of the tree's own
modules in its tracked .ts/.tsx files, once per importing file and name (at
most --limit, default 2000). Each is asked by position, at the imported
name, as an agent asks after a searchCode hit; every page of the answer is
read.

Reported per lookup: counted (the importing file is among the references);
named (it is not, and "unresolvedImportsNote" names it, or holds more files
than it lists); silent (neither: the total leaves the file out without a
word); errors (a refusal, e.g. a name the index holds no symbol for).
"""
import argparse
import os
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import answers  # noqa: E402
import import_positions  # noqa: E402
from mcp_client import McpClient  # noqa: E402

PAGE = 200


def references(client, arguments):
    """The answer's reference paths over every page, its note, or an error."""
    paths, note, offset = set(), "", 0
    while True:
        result = client.call_tool("findReferences", dict(arguments, offset=offset, limit=PAGE))
        if result.get("isError"):
            return None, answers.message(result)
        value = answers.value(result)
        paths.update(r.get("path") for r in value.get("references", []))
        note = note or value.get("unresolvedImportsNote", "")
        if not value.get("truncated") or value.get("nextOffset") is None:
            return paths, note
        offset = value["nextOffset"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repo", required=True)
    parser.add_argument("--path", required=True)
    parser.add_argument("--dravik", default="dravik")
    parser.add_argument("--limit", type=int, default=2000)
    parser.add_argument("--details")
    args = parser.parse_args()
    root = Path(args.path)
    files = subprocess.run(["git", "ls-files"], cwd=root, capture_output=True, text=True,
                           check=True).stdout.splitlines()
    asked, seen = [], set()
    for lookup in import_positions.lookups(root, files, import_positions.package_names(root, files),
                                           args.limit):
        path, _, _, name, _ = lookup
        if (path, name) not in seen:
            seen.add((path, name))
            asked.append(lookup)
    client = McpClient(args.dravik, dict(os.environ))
    counts = {"counted": 0, "named": 0, "silent": 0, "error": 0}
    details = []
    try:
        for path, line, character, name, module in asked:
            paths, note = references(client, {"repo": args.repo, "path": path, "line": line,
                                              "character": character})
            if paths is None:
                verdict = "error"
            elif path in paths:
                verdict = "counted"
            elif path in note or ", …" in note:
                verdict = "named"
            else:
                verdict = "silent"
            counts[verdict] += 1
            details.append((path, line, character, name, module, verdict,
                            note[:300].replace("\n", " ")))
    finally:
        client.close()
    import_positions.report(
        f"{args.repo}: {len(asked)} imports of a name of the tree's own code, once per file",
        counts, len(asked), 8, details, args.details)


if __name__ == "__main__":
    main()
