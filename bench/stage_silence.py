#!/usr/bin/env python3
"""How long `dravik index` goes without a word.

    bench/stage_silence.py SOURCE_DIR [index options...]

SOURCE_DIR is copied into a scratch git repository (one commit), which
`dravik index` (from PATH, with a data root of its own) indexes twice: a
first run, then an unchanged re-run. For each run it prints how long it
took, how many lines it wrote on standard error, and the longest silences
(from the start, between two lines, up to the end) with the line that
ended each. Standard output holds only the run's last line and counts as
an end, not as a word. Options go to `dravik index` (for instance
--no-semantic, --no-scip); the embedding, when it runs, uses the test model
from the dependency cache, offline.
"""

import subprocess
import sys
import tempfile
import time
import shutil

from semantic_freshness import environment, make_repo


def timed_run(repo, home, options):
    """(seconds, [(seconds, line)]) of one `dravik index`."""
    started = time.monotonic()
    run = subprocess.Popen(["dravik", "index", repo, *options], env=environment(home),
                           stderr=subprocess.PIPE, stdout=subprocess.DEVNULL, text=True)
    lines = [(time.monotonic() - started, line.rstrip("\n")) for line in run.stderr]
    if run.wait() != 0:
        sys.exit("dravik index failed:\n" + "\n".join(line for _, line in lines))
    return time.monotonic() - started, lines


def report(name, took, lines):
    marks = [(0.0, "(start)")] + lines + [(took, "(end)")]
    gaps = sorted(((b[0] - a[0], a, b) for a, b in zip(marks, marks[1:])),
                  key=lambda gap: -gap[0])
    print(f"{name}: {took:.1f} s, {len(lines)} lines on standard error; "
          f"longest silence {gaps[0][0]:.1f} s")
    for gap, before, after in gaps[:3]:
        print(f"  {gap:5.1f} s  after [{before[0]:6.1f}] {before[1][:90]}")
        print(f"           until [{after[0]:6.1f}] {after[1][:90]}")


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    source, options = sys.argv[1], sys.argv[2:]
    scratch = tempfile.mkdtemp(prefix="stage-silence-")
    try:
        repo = make_repo(source, scratch, "repo")
        home = f"{scratch}/home"
        report("first index", *timed_run(repo, home, options))
        report("unchanged re-run", *timed_run(repo, home, options))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
