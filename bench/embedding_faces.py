#!/usr/bin/env python3
"""Whether every face of a first embedding tells one count of one total, and
what a search of every repository pays to say which ones HEAD has passed.

    bench/embedding_faces.py SOURCE_DIR... [--partial-seconds S] [--kill-at F] [--calls N]

Each SOURCE_DIR is copied into a scratch git repository under a scratch data
root. The first is indexed by a default `dravik index --no-scip` (the test
model from the dependency cache, offline; DRAVIK_DEPS_DIR, default
~/.cache/dravik-deps), its partial tables every S seconds (default 10)
instead of the production schedule. A first run is killed with SIGKILL once
it has embedded a fraction F (--kill-at, default 0.4; 0: none) of the
chunks, as an interrupted first embedding is; the next run, which takes
those vectors from the cache, is sampled every 2 s while it embeds:
getIndexStatus over one `dravik mcp` session (the progress and the partial
table's coverage: what the dashboard's banner and page show), the
`semanticState:` line of `dravik status` and the repository's `dravik list`
line. Prints how many samples there were and in how many any two totals
differed.

Then the others are indexed with --no-semantic, and N (default 20)
searchCode calls without a repo are timed twice: with every HEAD at its
snapshot, and after one commit in each repository (the answer names them);
prints both medians in milliseconds. dravik is taken from PATH.
"""

import argparse
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "agent_lookups"))
from mcp_client import McpClient  # noqa: E402
from semantic_freshness import environment  # noqa: E402


def git(repo, *args):
    return subprocess.run(["git", "-C", repo, *args], check=True, capture_output=True,
                          text=True).stdout


def make_repo(source, scratch):
    repo = os.path.join(scratch, os.path.basename(os.path.normpath(source)))
    shutil.copytree(source, repo, symlinks=True, ignore=shutil.ignore_patterns(".git"))
    subprocess.run(["git", "init", "-q"], cwd=repo, check=True)
    commit_all(repo, "bench")
    return repo


def commit_all(repo, message):
    git(repo, "add", "-A")
    git(repo, "-c", "user.name=b", "-c", "user.email=b@b", "commit", "-qm", message)


def answer(client, tool, arguments):
    result = client.call_tool(tool, arguments)
    return json.loads(result["content"][0]["text"])


def totals(side, status_line, list_line):
    """The totals each face tells of one sample, by face."""
    told = {}
    if "progress" in side:
        told["getIndexStatus progress"] = side["progress"]["chunksTotal"]
    if "coverage" in side:
        told["getIndexStatus coverage"] = side["coverage"]["chunksTotal"]
    for face, line in (("status", status_line), ("list", list_line)):
        for total in re.findall(r"\d+(?:/| of )(\d+) chunks", line):
            told.setdefault(face, int(total))
            if told[face] != int(total):
                told[face + " (second)"] = int(total)
    return told


def kill_midway(repo, env, fraction):
    """A first run killed with SIGKILL once its progress record shows
    `fraction` of the chunks embedded: the next one takes their vectors from
    the cache."""
    slug = os.path.basename(repo).lower()
    run = subprocess.Popen(["dravik", "index", "--no-scip", repo], env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    record = os.path.join(env["DRAVIK_HOME"], "jobs", slug + ".semantic.json")
    while run.poll() is None:
        try:
            with open(record) as f:
                progress = json.load(f)
            if progress["chunks_done"] >= fraction * progress["chunks_total"]:
                run.send_signal(signal.SIGKILL)
                break
        except (OSError, ValueError, KeyError):
            pass
        time.sleep(0.2)
    run.wait()


def sample_embedding(repo, env, partial_seconds):
    slug = os.path.basename(repo).lower()
    run_env = dict(env, DRAVIK_TEST_PARTIAL_TABLE_SECONDS=str(partial_seconds))
    run = subprocess.Popen(["dravik", "index", "--no-scip", repo], env=run_env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    client = None
    samples, differing, shown = 0, 0, []
    try:
        while run.poll() is None:
            time.sleep(2)
            if client is None:
                client = McpClient("dravik", env)
            side = answer(client, "getIndexStatus", {"repo": slug}).get("semantic", {})
            if side.get("state") != "in progress":
                continue
            status = subprocess.run(["dravik", "status", slug], env=env, capture_output=True,
                                    text=True).stdout
            state = next((l for l in status.splitlines() if l.startswith("semanticState:")), "")
            listed = next((l for l in subprocess.run(["dravik", "list"], env=env,
                                                     capture_output=True,
                                                     text=True).stdout.splitlines()
                           if l.startswith(slug + "\t")), "")
            told = totals(side, state, listed)
            samples += 1
            if len(set(told.values())) > 1:
                differing += 1
            if len(shown) < 2 or len(set(told.values())) > 1:
                shown.append((state, listed.split("\t")[1] if "\t" in listed else listed, told))
    finally:
        if client:
            client.close()
        run.wait()
    print(f"{slug}: {samples} samples while embedding, {differing} with totals that differ")
    for state, listed, told in shown[:4]:
        print(f"  {state}\n  list: {listed}\n  totals: {told}")


def median_search_ms(client, calls):
    times = []
    for _ in range(calls):
        started = time.perf_counter()
        told = answer(client, "searchCode", {"query": "def __init__", "limit": 5})
        times.append((time.perf_counter() - started) * 1000)
    return statistics.median(times), told.get("freshnessNote")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("sources", nargs="+")
    parser.add_argument("--partial-seconds", type=float, default=10)
    parser.add_argument("--calls", type=int, default=20)
    parser.add_argument("--kill-at", type=float, default=0.4)
    args = parser.parse_args()
    scratch = tempfile.mkdtemp(prefix="embedding-faces-")
    try:
        env = environment(os.path.join(scratch, "data"))
        repos = [make_repo(source, scratch) for source in args.sources]
        if args.kill_at:
            kill_midway(repos[0], env, args.kill_at)
        sample_embedding(repos[0], env, args.partial_seconds)
        for repo in repos[1:]:
            subprocess.run(["dravik", "index", "--no-scip", "--no-semantic", repo], env=env,
                           check=True, capture_output=True)
        client = McpClient("dravik", env)
        try:
            current, _ = median_search_ms(client, args.calls)
            for repo in repos:
                with open(os.path.join(repo, "bench_probe.py"), "w") as probe:
                    probe.write("def bench_probe():\n    return 1\n")
                commit_all(repo, "probe")
            time.sleep(2.5)  # past what the server keeps of git's answers
            behind, note = median_search_ms(client, args.calls)
        finally:
            client.close()
        print(f"searchCode of {len(repos)} repositories: median {current:.1f} ms with every "
              f"HEAD at its snapshot, {behind:.1f} ms with every HEAD one commit past it")
        print(f"  freshnessNote: {note}")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
