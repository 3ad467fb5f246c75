#!/usr/bin/env python3
"""The first goToDefinition after each new snapshot against the calls after
it, through one `dravik mcp` session, as an agent meets them while a
repository moves on.

    bench/first_call.py REPO SYMBOL... [--rounds N] [--warm N] [--pause S] [--fresh] [dravik index options...]

REPO is a git repository that `dravik index` (on PATH, with DRAVIK_HOME as
set) publishes first. Then, round after round (default 5): a commit that adds
a function to the first tracked Python file, `dravik index` of that commit
(a new snapshot published while the session runs), after `pause` seconds
(default 0: at once) one goToDefinition of the new function (the first
call on the new snapshot) and `warm` (default 10) calls of each SYMBOL. Prints each round's first call and the median of
its warm calls in milliseconds, and the ratio of the medians over all
rounds. With --fresh, each round's calls go to a `dravik mcp` started after
its run instead (an agent's new session), which has answered nothing before. bench/synthetic_monorepo.py writes a tree of the size that matters
(10,000 files).
"""

import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "agent_lookups"))
from mcp_client import McpClient  # noqa: E402


def git(repo, *args):
    return subprocess.run(["git", "-C", repo, *args], check=True, capture_output=True,
                          text=True).stdout


def index(repo, options):
    subprocess.run(["dravik", "index", *options, repo], check=True, capture_output=True)


def timed_call(client, repo_slug, symbol):
    started = time.perf_counter()
    result = client.call_tool("goToDefinition", {"repo": repo_slug, "symbol": symbol})
    elapsed = (time.perf_counter() - started) * 1000
    if result.get("isError"):
        raise SystemExit(f"goToDefinition {symbol}: {result['content'][0]['text']}")
    return elapsed


def main():
    args = sys.argv[1:]
    rounds, warm, pause, fresh = 5, 10, 0.0, False
    positional, options = [], []
    i = 0
    while i < len(args):
        if args[i] in ("--rounds", "--warm", "--pause"):
            value = float(args[i + 1])
            if args[i] == "--rounds":
                rounds = int(value)
            elif args[i] == "--warm":
                warm = int(value)
            else:
                pause = value
            i += 2
        elif args[i] == "--fresh":
            fresh = True
            i += 1
        elif args[i].startswith("-"):
            options.append(args[i])
            i += 1
        else:
            positional.append(args[i])
            i += 1
    if len(positional) < 2:
        raise SystemExit(__doc__)
    repo, symbols = os.path.abspath(positional[0]), positional[1:]
    slug = os.path.basename(repo).lower()
    target = next(p for p in git(repo, "ls-files").split() if p.endswith(".py"))
    index(repo, options)
    client = None if fresh else McpClient("dravik", dict(os.environ))
    try:
        if client:
            for symbol in symbols:
                timed_call(client, slug, symbol)
        firsts, medians = [], []
        for n in range(rounds):
            name = f"first_call_probe_{os.getpid()}_{n}"
            with open(os.path.join(repo, target), "a") as f:
                f.write(f"\n\ndef {name}():\n    return {n}\n")
            git(repo, "-c", "user.name=b", "-c", "user.email=b@b", "commit", "-qam", name)
            index(repo, options)
            time.sleep(pause)
            if fresh:
                client = McpClient("dravik", dict(os.environ))
            first = timed_call(client, slug, name)
            calls = [timed_call(client, slug, s) for _ in range(warm) for s in symbols]
            if fresh:
                client.close()
                client = None
            firsts.append(first)
            medians.append(statistics.median(calls))
            print(f"round {n + 1}: first call {first:.1f} ms, warm median {medians[-1]:.2f} ms",
                  flush=True)
        print(f"first call median {statistics.median(firsts):.1f} ms, max {max(firsts):.1f} ms; "
              f"warm median {statistics.median(medians):.2f} ms; "
              f"ratio {statistics.median(firsts) / statistics.median(medians):.1f}x")
    finally:
        if client:
            client.close()


if __name__ == "__main__":
    main()
