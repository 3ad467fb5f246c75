#!/usr/bin/env python3
"""How soon precise navigation (SCIP) reaches the files a steadily working
user changes, under `dravik watch`.

    bench/scip_steady_follow.py SOURCE_DIR [--minutes M] [--edit-every S]
                                [--commit-every S] [--settle S]

SOURCE_DIR (a Python tree: pallets/werkzeug is the reference) is copied into
a scratch git repository, which `dravik watch --no-semantic` (from PATH, with
a data root of its own) follows. Once the first snapshot has its SCIP data
(that time is the reference SCIP duration), the script appends a new
function to one of the largest tracked Python files every --edit-every
seconds (default 15) and commits every --commit-every seconds (default 45)
for --minutes (default 10), then waits up to --settle seconds (default 600)
for the last commit. Every second it reads the live snapshot: its commit,
its SCIP state and the files whose SCIP rows are pending. A file a commit
changed is precise once a snapshot of that commit or a later one is live
with SCIP rows for it (state available, or pending without it among the
pending files), which is when findReferences answers for it from SCIP data.
Edits go round --files (default 12) of the largest files. Prints, per
commit, the seconds from the commit until each of its files was precise
(a change that a later commit changed again first waits for that one and
is not counted), then the median and the largest against the reference
SCIP duration (goal: every commit within two).

On werkzeug, 10 minutes, an edit every 15 s and a commit every 45 s (load
average 12-46 on 8 cores, the first SCIP run 95 s): all 13 commits' files
precise within 45-172 s of their commit, median 114 s, at most 1.81 times
the reference; 2 changes were changed again before they were precise and
waited for the later commit. Every SCIP run that ended for an older
snapshot gave the newest one its rows of the files left as they were.
"""

import argparse
import os
import re
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import threading
import time

from semantic_freshness import environment, make_repo


def git(repo, *args):
    return subprocess.run(["git", "-c", "user.name=b", "-c", "user.email=b@b", *args], cwd=repo,
                          check=True, capture_output=True, text=True).stdout.strip()


def live_state(home, slug):
    """(commit, scip_state, pending files or None) of the live snapshot."""
    folder = os.path.join(home, "scip", "local", slug, "main")
    try:
        with open(os.path.join(folder, "current")) as f:
            name = f.read().strip()
        db = sqlite3.connect(f"file:{os.path.join(folder, name)}?mode=ro&immutable=1", uri=True)
        try:
            commit, state = db.execute(
                "SELECT commit_sha, scip_state FROM dravik_snapshot").fetchone()
            pending = None
            if db.execute("SELECT 1 FROM sqlite_master WHERE name = "
                          "'dravik_scip_pending_files'").fetchone():
                pending = {row[0] for row in
                           db.execute("SELECT file_path FROM dravik_scip_pending_files")}
            return commit, state, pending
        finally:
            db.close()
    except (OSError, sqlite3.Error, TypeError):
        return None


def precise(state, pending, path):
    if state == "available":
        return True
    return state == "pending" and pending is not None and path not in pending


def python_files(repo, count):
    files = [p for p in git(repo, "ls-files", "*.py").splitlines() if "test" not in p]
    return sorted(files, key=lambda p: -os.path.getsize(os.path.join(repo, p)))[:count]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("source")
    parser.add_argument("--minutes", type=float, default=10)
    parser.add_argument("--edit-every", type=float, default=15)
    parser.add_argument("--commit-every", type=float, default=45)
    parser.add_argument("--settle", type=float, default=600)
    parser.add_argument("--files", type=int, default=12)
    args = parser.parse_args()

    scratch = tempfile.mkdtemp(prefix="scip-steady-")
    repo = make_repo(args.source, scratch, "repo")
    home = os.path.join(scratch, "home")
    slug = "repo"
    log = open(os.path.join(scratch, "watch.log"), "w")
    watch = subprocess.Popen(["dravik", "watch", repo, "--no-semantic"], env=environment(home),
                             stdout=log, stderr=subprocess.STDOUT, text=True)
    started = time.monotonic()
    try:
        while True:
            state = live_state(home, slug)
            if state and state[1] == "available":
                break
            if watch.poll() is not None or time.monotonic() - started > 1800:
                sys.exit(f"the first SCIP run did not end; see {log.name}")
            time.sleep(1)
        reference = time.monotonic() - started
        print(f"first snapshot with SCIP data after {reference:.0f} s (the reference)", flush=True)

        commits = []  # (sha, seconds, changed files)
        precise_at = {}  # (commit index, path) -> seconds
        stop = threading.Event()

        def poll():
            while not stop.is_set():
                state = live_state(home, slug)
                now = time.monotonic()
                if state:
                    order = {sha: i for i, (sha, _, _) in enumerate(commits)}
                    live = order.get(state[0])
                    for i, (_, _, files) in enumerate(commits):
                        if live is None or live < i:
                            continue
                        for path in files:
                            if (i, path) not in precise_at and precise(state[1], state[2], path):
                                precise_at[(i, path)] = now
                time.sleep(1)

        poller = threading.Thread(target=poll, daemon=True)
        poller.start()
        targets = python_files(repo, args.files)
        edits, changed = 0, set()
        begin = time.monotonic()
        next_edit, next_commit = begin, begin + args.commit_every
        while time.monotonic() - begin < args.minutes * 60:
            now = time.monotonic()
            if now >= next_edit:
                path = targets[edits % len(targets)]
                with open(os.path.join(repo, path), "a") as f:
                    f.write(f"\n\ndef bench_added_{edits}(value):\n    return value\n")
                changed.add(path)
                edits += 1
                next_edit += args.edit_every
            if now >= next_commit:
                git(repo, "commit", "-qam", f"edit {len(commits)}")
                commits.append((git(repo, "rev-parse", "HEAD"), time.monotonic(), sorted(changed)))
                changed = set()
                next_commit += args.commit_every
            time.sleep(0.2)
        deadline = time.monotonic() + args.settle
        wanted = sum(len(files) for _, _, files in commits)
        while len(precise_at) < wanted and time.monotonic() < deadline:
            time.sleep(1)
        stop.set()
        poller.join()
    finally:
        watch.terminate()
        watch.wait()
        log.close()

    # A file changed again by a later commit before it was precise waits
    # for that commit instead: only each change that stood is counted.
    def changed_again(i, path, by):
        return any(path in files and at <= by for at, files in
                   ((at, files) for _, at, files in commits[i + 1:]))

    lags, superseded = [], 0
    for i, (sha, at, files) in enumerate(commits):
        waits = []
        for path in files:
            done = precise_at.get((i, path))
            if changed_again(i, path, done if done is not None else float("inf")):
                superseded += 1
                continue
            waits.append(None if done is None else done - at)
        known = [w for w in waits if w is not None]
        worst = max(known) if waits and len(known) == len(waits) else None
        if waits:
            lags.append(worst)
        shown = "-" if not waits else "never" if worst is None else f"{worst:.0f} s"
        print(f"commit {i + 1:2d} {sha[:12]} at {at - begin:5.0f} s: {len(files)} files, "
              f"{len(waits)} not changed again first, precise after {shown}")
    known = [lag for lag in lags if lag is not None]
    if known:
        print(f"median {statistics.median(known):.0f} s, largest {max(known):.0f} s "
              f"({max(known) / reference:.2f} reference SCIP durations); "
              f"{len(lags) - len(known)} of {len(lags)} commits never precise; "
              f"{superseded} changes superseded by a later commit first")
    load = os.getloadavg()
    print(f"load average at the end: {load[0]:.1f} {load[1]:.1f} {load[2]:.1f}; log {log.name}")


if __name__ == "__main__":
    main()
