#!/usr/bin/env python3
"""Whether goToDefinition answers "Class.member" with the member a Python
class inherits from a base class of its repository, and how often it answers
something else without an error (a confident wrong answer).

    bench/agent_lookups/inherited_members.py --data DIR REPO_PATH...

Each REPO_PATH must already be indexed into the data root DIR (`dravik
index`), under the repository's directory name. The classes and their bases
are read from the sources: `class A(B, pkg.C):` lines, a base being a class
of that last name defined in the repository. A member of a class is a method
(`def m`) or an attribute it assigns (`m = ...`, `a = m = ...`, `m: T`,
`self.m = ...`).
For every class and every member one of its bases (transitively) has and it
has not, "Class.member" is asked; right: no error, and the first definition
is that member in one of those bases.
"""
import argparse
import collections
import json
import os
import re
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from mcp_client import McpClient  # noqa: E402

CLASS = re.compile(r"^(\s*)class\s+([A-Za-z_]\w*)\s*(?:\((.*?)\))?\s*:")
MEMBER = re.compile(r"^(\s+)(?:async\s+)?def\s+([A-Za-z_]\w*)|^(\s+)([A-Za-z_]\w*)\s*[:=][^=]")
CHAIN = re.compile(r"^\s+((?:[A-Za-z_]\w*\s*=(?!=)\s*)+)")  # `a = b = f` assigns a and b
SELF_ATTR = re.compile(r"\bself\.([A-Za-z_]\w*)\s*(?::[^=]+)?=[^=]")


def read_classes(root):
    """{class name: [(path, line, bases, members {name: [lines]})]} of the
    top-level classes of the tracked Python files."""
    classes = collections.defaultdict(list)
    for path in sorted(root.rglob("*.py")):
        if ".git" in path.parts:
            continue
        lines = path.read_text(errors="replace").splitlines()
        current = None
        for number, line in enumerate(lines, 1):
            found = CLASS.match(line)
            if found and not found.group(1):
                bases = [b.strip().split(".")[-1] for b in (found.group(3) or "").split(",")
                         if b.strip() and "=" not in b]
                current = (str(path.relative_to(root)), number, bases, {})
                classes[found.group(2)].append(current)
                continue
            if current is None:
                continue
            if line and not line[0].isspace():
                current = None
                continue
            member = MEMBER.match(line)
            if member and member.group(1) == "    ":
                current[3].setdefault(member.group(2), []).append(number)
            elif member and member.group(3) == "    ":
                chain = CHAIN.match(line)
                for name in re.findall(r"\w+", chain.group(1)) if chain else [member.group(4)]:
                    current[3].setdefault(name, []).append(number)
            for attr in SELF_ATTR.findall(line):
                current[3].setdefault(attr, []).append(number)
    return classes


def inherited(classes, name, seen=None):
    """{member: [(path, line)]} that the bases of the classes `name` has."""
    seen = seen if seen is not None else {name}
    out = collections.defaultdict(list)
    for _, _, bases, _ in classes.get(name, []):
        for base in bases:
            if base in seen or base not in classes:
                continue
            seen.add(base)
            for path, _, _, members in classes[base]:
                for member, lines in members.items():
                    out[member].extend((path, line) for line in lines)
            for member, places in inherited(classes, base, seen).items():
                out[member].extend(places)
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--dravik", default="dravik")
    parser.add_argument("--data", required=True)
    parser.add_argument("repos", nargs="+")
    args = parser.parse_args()
    env = dict(os.environ, DRAVIK_HOME=args.data)
    client = McpClient(args.dravik, env)
    for repo_path in args.repos:
        root = Path(repo_path).resolve()
        classes = read_classes(root)
        counts = collections.Counter()
        wrong = []
        for name in sorted(classes):
            own = set().union(*(members for _, _, _, members in classes[name]))
            for member, places in sorted(inherited(classes, name).items()):
                if member in own or member.startswith("__"):
                    continue
                symbol = f"{name}.{member}"
                result = client.call_tool("goToDefinition", {"repo": root.name, "symbol": symbol})
                counts["asked"] += 1
                if result.get("isError"):
                    counts["error"] += 1
                    continue
                answer = json.loads(result["content"][0]["text"])
                first = (answer.get("definitions") or [{}])[0]
                if (first.get("path"), first.get("line")) in places:
                    counts["right"] += 1
                else:
                    counts["wrong"] += 1
                    wrong.append(f"{symbol} -> {answer.get('symbol')}")
        asked = counts["asked"] or 1
        print(f"{root.name}: {counts['asked']} inherited members asked, right first "
              f"{100 * counts['right'] / asked:.1f}%, error {100 * counts['error'] / asked:.1f}%, "
              f"answered elsewhere without error {counts['wrong']}")
        for line in wrong:
            print("  " + line)


if __name__ == "__main__":
    main()
