#!/usr/bin/env python3
"""What a goToDefinition of a name the snapshot lacks costs, as the work tree
moves on: the miss names the files changed since the snapshot, which asks git
and hashes each file git lists.

    bench/name_miss.py REPO [--calls N] [--dirty N]

REPO is a git repository that `dravik index --no-scip --no-semantic` (on
PATH, with DRAVIK_HOME as set) publishes first. Then `calls` (default 20)
misses through one `dravik mcp` session with a clean work tree, and as many
again after a line is appended to each of the first `dirty` (default 50)
tracked Python files. Prints the median and the slowest call of each in
milliseconds, and restores the files.
"""

import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "agent_lookups"))
from mcp_client import McpClient  # noqa: E402


def misses(repo, calls):
    client = McpClient("dravik", dict(os.environ))
    try:
        slug = os.path.basename(os.path.abspath(repo))
        times, text = [], ""
        for _ in range(calls):
            started = time.perf_counter()
            result = client.call_tool("goToDefinition",
                                      {"repo": slug, "symbol": "no_such_name_in_bench"})
            times.append((time.perf_counter() - started) * 1000)
            text = result["content"][0]["text"]
        return times, text
    finally:
        client.close()


def main():
    args = sys.argv[1:]
    calls, dirty = 20, 50
    repo = None
    i = 0
    while i < len(args):
        if args[i] in ("--calls", "--dirty"):
            value = int(args[i + 1])
            calls, dirty = (value, dirty) if args[i] == "--calls" else (calls, value)
            i += 2
        else:
            repo = args[i]
            i += 1
    if not repo:
        raise SystemExit(__doc__)
    subprocess.run(["dravik", "index", "--no-scip", "--no-semantic", repo], check=True,
                   capture_output=True)
    files = subprocess.run(["git", "-C", repo, "ls-files", "*.py"], check=True,
                           capture_output=True, text=True).stdout.split()[:dirty]
    clean, _ = misses(repo, calls)
    try:
        for path in files:
            with open(os.path.join(repo, path), "a", encoding="utf-8") as out:
                out.write("\n# edited\n")
        edited, text = misses(repo, calls)
    finally:
        subprocess.run(["git", "-C", repo, "checkout", "--", *files], check=True)
    for label, times in (("clean", clean), (f"{len(files)} files edited", edited)):
        print(f"{label}: median {statistics.median(times):.1f} ms, slowest {max(times):.1f} ms")
    print("the miss says:", text[:200])


if __name__ == "__main__":
    main()
