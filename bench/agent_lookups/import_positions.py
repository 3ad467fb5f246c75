#!/usr/bin/env python3
"""What goToDefinition answers at the imports of a TypeScript repository's
own code, asked by position as an agent asks after a searchCode hit.

    bench/agent_lookups/import_positions.py --repo SLUG --path DIR
        [--dravik PATH] [--limit N] [--details FILE]

The repository at DIR must be indexed under SLUG already (in $DRAVIK_HOME).
Every named import of its tracked .ts/.tsx files whose module is a path of
the tree ("./x"), a tsconfig path alias ("~/x", "@/x") or a package whose
package.json the tree holds is asked about at the imported name's position
(at most --limit, default 2000, in path order); an import written in a
comment is no lookup. The name's definitions are
the tracked TypeScript lines that declare it (function, class, interface,
type, enum, const, let, var, namespace), found as text.

Reported: the lookups; right first (no error, and the first definition
answered is a line that declares the name); wrong with confidence (no
error, but the first definition is not such a line, or there is none and
the answer says "defined outside"); errors.
"""
import argparse
import json
import os
import re
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import answers  # noqa: E402
from mcp_client import McpClient  # noqa: E402

IMPORT = re.compile(r"import\s+(?:type\s+)?\{([^}]*)\}\s*from\s*['\"]([^'\"]+)['\"]", re.S)
DECLARATION = r"\b(?:function\*?|class|interface|type|enum|const|let|var|namespace)\s+{}\b"


def package_names(root, files):
    names = set()
    for path in files:
        if path == "package.json" or path.endswith("/package.json"):
            try:
                name = json.loads((root / path).read_text()).get("name")
            except (ValueError, OSError):
                continue
            if isinstance(name, str):
                names.add(name)
    return names


def of_tree(module, packages):
    if module.startswith(".") or module.startswith("~/") or module.startswith("@/"):
        return True
    parts = module.split("/")
    name = "/".join(parts[:2]) if module.startswith("@") else parts[0]
    return name in packages


def in_comment(text, offset):
    """True for an import written in a comment (a doc comment's example)."""
    line = text[text.rfind("\n", 0, offset) + 1:offset].lstrip()
    return line.startswith(("*", "//", "/*"))


def lookups(root, files, packages, limit):
    out = []
    for path in sorted(f for f in files if f.endswith((".ts", ".tsx")) and not f.endswith(".d.ts")):
        text = (root / path).read_text(encoding="utf-8", errors="replace")
        for match in IMPORT.finditer(text):
            if not of_tree(match.group(2), packages) or in_comment(text, match.start()):
                continue
            start = match.start(1)
            for item in re.finditer(r"(?:type\s+)?([A-Za-z_$][\w$]*)(?:\s+as\s+[\w$]+)?",
                                    match.group(1)):
                offset = start + item.start(1)
                line = text.count("\n", 0, offset)
                character = offset - (text.rfind("\n", 0, offset) + 1)
                out.append((path, line + 1, character, item.group(1), match.group(2)))
                if len(out) == limit:
                    return out
    return out


def declares(root, path, line, name, cache):
    if path not in cache:
        try:
            cache[path] = (root / path).read_text(encoding="utf-8", errors="replace").splitlines()
        except OSError:
            cache[path] = []
    lines = cache[path]
    if not 0 < line <= len(lines):
        return False
    return re.search(DECLARATION.format(re.escape(name)), lines[line - 1]) is not None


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
    asked = lookups(root, files, package_names(root, files), args.limit)
    client = McpClient(args.dravik, dict(os.environ))
    counts = {"right first": 0, "wrong, defined outside": 0, "wrong, another place": 0,
              "no definition, said so": 0, "error": 0}
    cache = {}
    details = []
    try:
        for path, line, character, name, module in asked:
            result = client.call_tool("goToDefinition", {"repo": args.repo, "path": path,
                                                         "line": line, "character": character})
            value = answers.value(result)
            if result.get("isError"):
                verdict = "error"
            else:
                definitions = [answers.place(d) for d in value.get("definitions", [])]
                definitions = [d for d in definitions if d]
                if definitions and declares(root, *definitions[0], name, cache):
                    verdict = "right first"
                elif definitions:
                    verdict = "wrong, another place"
                elif "defined outside" in json.dumps(value):
                    verdict = "wrong, defined outside"
                else:
                    verdict = "no definition, said so"
            counts[verdict] += 1
            details.append((path, line, character, name, module, verdict,
                            answers.message(result)[:300].replace("\n", " ")))
    finally:
        client.close()
    report(f"{args.repo}: {len(asked)} imports of the tree's own code asked by position",
           counts, len(asked), 24, details, args.details)


def report(title, counts, total, width, details, details_path):
    """Prints `title` and each verdict's count and share; writes the rows of
    `details` to `details_path` (tab-separated) when one is given."""
    print(title)
    for key, count in counts.items():
        print(f"  {key:{width}} {count:5}  {100.0 * count / total if total else 0:5.1f} %")
    if details_path:
        with open(details_path, "w") as out:
            for row in details:
                out.write("\t".join(map(str, row)) + "\n")


if __name__ == "__main__":
    main()
