#!/usr/bin/env python3
"""How `dravik watch` keeps up with a user who keeps working.

    bench/watch_steady_edits.py SOURCE_DIR [--minutes M] [--edit-every S]
                                [--commit-every S] [watch options...]

SOURCE_DIR is copied into a scratch git repository (one commit), which
`dravik watch` (from PATH, with a data root of its own) follows while this
script edits a tracked Python file every --edit-every seconds (default 15)
and commits everything every --commit-every seconds (default 20), for
--minutes (default 4). Then it waits for the last run to end and prints the
runs started, finished and failed (with the reasons), how many runs read
files that changed under them or could not rebuild the text index, and for
every commit how long it took until a live snapshot held it or a later
commit (its lag), the median and the largest, the commits no snapshot
ever reached, and the lines watch printed during the steady work by kind
(outcome, summary, progress, warning, note, other), each kind's lines
grouped by topic (numbers, hashes and parenthesized details left out).
Options after the known ones go to `dravik watch` (for instance
--no-semantic, --no-scip). The embedding, when it runs, uses the test model
from the dependency cache, offline (DRAVIK_DEPS_DIR, default
~/.cache/dravik-deps).
"""

import argparse
import os
import re
import shutil
import signal
import statistics
import subprocess
import tempfile
import threading
import time

from semantic_freshness import environment, make_repo


def git(repo, *args):
    return subprocess.run(["git", "-c", "user.name=b", "-c", "user.email=b@b", *args], cwd=repo,
                          check=True, capture_output=True, text=True).stdout.strip()


def live_commit(home, slug):
    try:
        with open(os.path.join(home, "scip", "local", slug, "main", "current")) as f:
            match = re.match(r"index-([0-9a-f]+)-", f.read())
    except OSError:
        return None
    return match.group(1) if match else None


def line_kind(stream, line):
    """The kind of a line watch printed on `stream` ("out" or "err")."""
    if stream == "out":
        return "outcome" if " reindexed at " in line else "watch"
    if line.startswith("now: ") or line.startswith("note: scip: ") or \
            line.startswith("semantic embedding: "):
        return "progress"
    for prefix, kind in (("warning:", "warning"), ("summary:", "summary"), ("note:", "note"),
                         ("[watch] ", "watch")):
        if line.startswith(prefix):
            return kind
    return "other"


def line_topic(line):
    """`line` with its numbers, hashes and parenthesized details left out."""
    line = re.sub(r"\([^()]*\)", "#", line)
    line = re.sub(r"\b[0-9a-f]{7,}\b", "#", line)
    return re.sub(r"[0-9]+(\.[0-9]+)?", "#", line)


def python_files(repo):
    files = [p for p in git(repo, "ls-files", "*.py").splitlines() if "test" not in p]
    return sorted(files, key=lambda p: -os.path.getsize(os.path.join(repo, p)))[:8]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("source")
    parser.add_argument("--minutes", type=float, default=4)
    parser.add_argument("--edit-every", type=float, default=15)
    parser.add_argument("--commit-every", type=float, default=20)
    args, watch_options = parser.parse_known_args()

    scratch = tempfile.mkdtemp(prefix="watch-bench-")
    repo = make_repo(args.source, scratch, "repo")
    home = os.path.join(scratch, "home")
    slug = "repo"
    watch = subprocess.Popen(["dravik", "watch", repo, *watch_options], env=environment(home),
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    events = []  # (seconds, kind, text)
    started_at = time.monotonic()
    lock = threading.Lock()

    def follow(stream, name):
        for line in stream:
            with lock:
                events.append((time.monotonic() - started_at, name, line.rstrip("\n")))

    readers = [threading.Thread(target=follow, args=(watch.stdout, "out"), daemon=True),
               threading.Thread(target=follow, args=(watch.stderr, "err"), daemon=True)]
    for reader in readers:
        reader.start()

    # The first index comes before the steady work.
    while live_commit(home, slug) is None and watch.poll() is None:
        time.sleep(0.5)
    begin = time.monotonic()
    commits = []  # (sha, seconds)
    samples = []  # (seconds, live commit)
    files = python_files(repo)
    next_edit, next_commit, edits = begin, begin + args.commit_every, 0
    while time.monotonic() - begin < args.minutes * 60:
        now = time.monotonic()
        if now >= next_edit:
            path = os.path.join(repo, files[edits % len(files)])
            with open(path, "a") as f:
                f.write(f"\n\ndef bench_edit_{edits}():\n    return {edits}\n")
            edits += 1
            next_edit += args.edit_every
        if now >= next_commit:
            git(repo, "commit", "-qam", f"bench {len(commits)}")
            commits.append((git(repo, "rev-parse", "HEAD"), now - started_at))
            next_commit += args.commit_every
        samples.append((now - started_at, live_commit(home, slug)))
        time.sleep(0.5)

    # Let the runs the last changes call for end, then stop watch.
    quiet_since = time.monotonic()
    last_seen = len(events)
    while time.monotonic() - quiet_since < 60:
        samples.append((time.monotonic() - started_at, live_commit(home, slug)))
        with lock:
            if len(events) != last_seen:
                last_seen, quiet_since = len(events), time.monotonic()
        time.sleep(0.5)
    watch.send_signal(signal.SIGINT)
    watch.wait(timeout=120)
    for reader in readers:
        reader.join(timeout=5)

    runs = [e for e in events
            if e[1] == "out" and ("reindexing" in e[2] or "indexing it now" in e[2])]
    done = [e for e in events if e[1] == "out" and " reindexed at " in e[2]]
    failed = [e for e in events if e[1] == "err" and "reindex failed" in e[2]]
    changed = [e for e in events if e[1] == "err" and "while the run read" in e[2]]
    no_text = [e for e in events if e[1] == "err" and "text search was not rebuilt" in e[2]]
    order = {sha: i for i, (sha, _) in enumerate(commits)}
    lags, missed = [], 0
    for i, (sha, made) in enumerate(commits):
        reached = next((t for t, live in samples
                        if t >= made and live is not None and order.get(live, -1) >= i), None)
        if reached is None:
            missed += 1
        else:
            lags.append(reached - made)
    load = os.getloadavg()
    print(f"source: {args.source}; {args.minutes:g} min, an edit every {args.edit_every:g} s, "
          f"a commit every {args.commit_every:g} s; watch options: {' '.join(watch_options)}")
    print(f"load average at the end: {load[0]:.1f} {load[1]:.1f} {load[2]:.1f} "
          f"({os.cpu_count()} cores)")
    print(f"runs started: {len(runs)}, reindexed: {len(done)}, failed: {len(failed)}")
    for _, _, line in failed:
        print("  " + line[:200])
    print(f"runs that read files changing under them: {len(changed)}, "
          f"that could not rebuild the text index: {len(no_text)}")
    print(f"commits: {len(commits)}, reached by a snapshot: {len(lags)}, never: {missed}")
    said = [e for e in events if e[0] >= begin - started_at]
    err_lines = [e[2] for e in said if e[1] == "err"]
    print(f"lines printed during the steady work: {len(said)} ({len(said) - len(err_lines)} on "
          f"standard output, {len(err_lines)} on standard error) for {len(done)} runs")
    kinds = {}
    for _, stream, line in said:
        kinds.setdefault(line_kind(stream, line), []).append(line)
    for kind, lines in sorted(kinds.items()):
        print(f"  {kind}: {len(lines)}")
        topics = {}
        for line in lines:
            topics.setdefault(line_topic(line), []).append(line)
        for topic, same in sorted(topics.items(), key=lambda t: -len(t[1]))[:12]:
            print(f"    {len(same)} × {same[0][:150]}")
    if lags:
        print("lag from commit to a live snapshot holding it: "
              f"median {statistics.median(lags):.1f} s, largest {max(lags):.1f} s")
    shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
