#!/usr/bin/env python3
"""Whether a commit waits behind an embedding, and what going back to a
branch costs.

    bench/semantic_follow.py SOURCE_DIR [--cpus LIST] [--switch-files N] [--only follow|switch]

SOURCE_DIR is copied into a scratch git repository, indexed into a data root
of its own with the test model (offline, from DRAVIK_DEPS_DIR, default
~/.cache/dravik-deps; dravik from PATH).

1. Commit during an embedding: a first default run is started under
   `taskset -c LIST` (default "0", so that its embedding takes minutes); once
   its progress record shows embedding under way, a commit adds a file with a
   new function and `dravik index` runs (without taskset). The time from the
   commit until searchCode and goToDefinition (asked through one `dravik mcp`
   session, every 0.2 s) both find the function is printed, then the same on
   the idle index once the first run has ended, and the ratio. The first
   run's table must end at the newest commit.
2. Branch switch: a commit appends a function to N files (default 50), each
   commit is indexed, then HEAD~1 and back; the chunks embedded on the way
   back are printed (from the run's report line).
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from semantic_freshness import environment, make_repo


def git(repo, *args):
    return subprocess.run(["git", *args], cwd=repo, check=True, capture_output=True,
                          text=True).stdout


def commit_all(repo, message):
    git(repo, "add", "-A")
    git(repo, "-c", "user.name=b", "-c", "user.email=b@b", "commit", "-qm", message)


def index(repo, env, *options):
    run = subprocess.run(["dravik", "index", "--no-scip", *options, repo], env=env,
                         capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit("dravik index failed:\n" + run.stderr)
    return run.stderr


class Mcp:
    """One `dravik mcp` session."""

    def __init__(self, env):
        self.proc = subprocess.Popen(["dravik", "mcp"], env=env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     text=True)
        self.next_id = 1
        self.request("initialize", {"protocolVersion": "2025-06-18", "capabilities": {},
                                    "clientInfo": {"name": "bench", "version": "1"}})
        self.send({"jsonrpc": "2.0", "method": "notifications/initialized"})

    def send(self, message):
        self.proc.stdin.write(json.dumps(message) + "\n")
        self.proc.stdin.flush()

    def request(self, method, params):
        ident = self.next_id
        self.next_id += 1
        self.send({"jsonrpc": "2.0", "id": ident, "method": method, "params": params})
        while True:
            reply = json.loads(self.proc.stdout.readline())
            if reply.get("id") == ident:
                return reply

    def tool(self, name, arguments):
        result = self.request("tools/call", {"name": name, "arguments": arguments})["result"]
        if result.get("isError"):
            return None
        return json.loads(result["content"][0]["text"])

    def close(self):
        self.proc.stdin.close()
        self.proc.wait()


def seconds_until_found(repo, env, mcp, slug, name):
    """Commits a file defining `name`, runs `dravik index` beside, and times
    until searchCode and goToDefinition both find it."""
    with open(os.path.join(repo, f"{name}.go"), "w") as f:
        f.write(f"package main\n\nfunc {name}() int {{\n\treturn 42\n}}\n")
    commit_all(repo, name)
    started = time.monotonic()
    run = subprocess.Popen(["dravik", "index", "--no-scip", repo], env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    while True:
        text = mcp.tool("searchCode", {"query": f"func {name}", "repo": slug})
        definition = mcp.tool("goToDefinition", {"repo": slug, "symbol": name})
        if text and text["hits"] and definition and definition.get("definitions"):
            found = time.monotonic() - started
            break
        if time.monotonic() - started > 1800:
            sys.exit(f"{name} was not found within 30 minutes")
        time.sleep(0.2)
    err = run.communicate()[1]
    if run.returncode != 0:
        sys.exit("dravik index failed:\n" + err)
    return found, err


def semantic_state(env, slug):
    status = subprocess.run(["dravik", "status", slug], env=env, capture_output=True,
                            text=True).stdout
    state = re.search(r"^semanticState: (.*)$", status, re.M)
    return state.group(1) if state else "?"


def commit_during_embedding(source, scratch, cpus):
    repo = make_repo(source, scratch, "follow")
    slug = os.path.basename(repo)
    home = os.path.join(scratch, "home-follow")
    env = environment(home)
    first = subprocess.Popen(["taskset", "-c", cpus, "dravik", "index", "--no-scip", repo],
                             env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                             text=True)
    record = os.path.join(home, "jobs", slug + ".semantic.json")
    while not os.path.exists(record):
        if first.poll() is not None:
            sys.exit("the first run ended before it embedded:\n" + first.stderr.read())
        time.sleep(0.1)
    time.sleep(30)  # well into the first embedding
    with open(record) as f:
        progress = json.load(f)
    mcp = Mcp(env)
    during, err = seconds_until_found(repo, env, mcp, slug, "BenchFollowDuring")
    handed = "takes up the snapshot" in err
    first_err = first.communicate()[1]
    if first.returncode != 0:
        sys.exit("the first run failed:\n" + first_err)
    followed = "went live meanwhile" in first_err
    state_after = semantic_state(env, slug)
    idle, _ = seconds_until_found(repo, env, mcp, slug, "BenchFollowIdle")
    mcp.close()
    print(f"commit during the first embedding (at {progress['chunks_done']}/"
          f"{progress['chunks_total']} chunks, taskset -c {cpus}): found after {during:.1f} s "
          f"(run handed its snapshot over: {handed}; the embedding followed it: {followed})")
    print(f"semantic state once the first run ended: {state_after}")
    print(f"same commit on an idle index: found after {idle:.1f} s; ratio {during / idle:.2f}x")


def branch_switch(source, scratch, switch_files):
    repo = make_repo(source, scratch, "switch")
    env = environment(os.path.join(scratch, "home-switch"))
    index(repo, env)
    files = [f for f in git(repo, "ls-files").splitlines() if f.endswith(".go")][:switch_files]
    for n, path in enumerate(files):
        with open(os.path.join(repo, path), "a") as f:
            f.write(f"\nfunc benchSwitch{n}() int {{\n\treturn {n}\n}}\n")
    commit_all(repo, "branch change")
    report = re.compile(r"semantic: embedded (\d+) new chunks(?:, took (\d+))?")

    def embedded(err):
        found = report.search(err)
        return (int(found.group(1)), int(found.group(2) or 0)) if found else (0, 0)

    forward = embedded(index(repo, env))
    git(repo, "checkout", "-q", "HEAD~1")
    back = embedded(index(repo, env))
    git(repo, "checkout", "-q", "-")
    again = embedded(index(repo, env))
    print(f"branch switch over {len(files)} changed files: forward embedded {forward[0]}; "
          f"back to HEAD~1 embedded {back[0]} (took {back[1]} from the cache); "
          f"forward again embedded {again[0]} (took {again[1]})")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("source")
    parser.add_argument("--cpus", default="0")
    parser.add_argument("--switch-files", type=int, default=50)
    parser.add_argument("--only", choices=["follow", "switch"])
    args = parser.parse_args()
    scratch = tempfile.mkdtemp(prefix="dravik-semantic-follow-")
    try:
        files = len(git(make_repo(args.source, scratch, "count"), "ls-files").splitlines())
        print(f"{args.source}: {files} files")
        if args.only != "follow":
            branch_switch(args.source, scratch, args.switch_files)
        if args.only != "switch":
            commit_during_embedding(args.source, scratch, args.cpus)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
