#!/usr/bin/env python3
"""Whether a commit waits for the SCIP stage.

    bench/scip_follow.py SOURCE_DIR [--file PATH] [--rounds N]

SOURCE_DIR (a Python tree: pallets/werkzeug is the reference) is copied into
a scratch git repository twice, each indexed into a data root of its own
without the semantic stage: once with SCIP on, once with --no-scip (dravik
from PATH; DRAVIK_ZOEKT_PORT is passed on). For each, after a first run has
ended, N rounds (default 3) commit a new top-level function appended to PATH
(default: the largest tracked .py file) and run `dravik index`; the time from
the commit until searchCode and goToDefinition (asked through one `dravik
mcp` session, every 0.1 s) both find the function is printed, and with SCIP
on also the time until findReferences answered for it without the pending
note, and until the run ended. Last, the median of each and the ratio of SCIP on
to --no-scip (goal: at most 1.5x, or one second more).

On werkzeug (load average 33 falling to 9, 8 cores), two rounds: found after
0.87 s with SCIP on against 0.34 s with --no-scip (+0.53 s); the run with
SCIP on ended after 33.6 s, findReferences then precise. Again with the
unchanged files' SCIP rows carried (load 24-27, three rounds): found after a
median 1.22 s against 0.88 s (1.39x, +0.34 s); findReferences of the new
function precise after a median 113 s, as the SCIP run published (the run
ended at 113.2 s).
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from semantic_follow import Mcp, commit_all, git
from semantic_freshness import make_repo


def environment(home):
    env = dict(os.environ)
    env["DRAVIK_HOME"] = home
    return env


def index(repo, env, options):
    run = subprocess.run(["dravik", "index", "--no-semantic", *options, repo], env=env,
                         capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit("dravik index failed:\n" + run.stderr)


def largest_python_file(repo):
    files = [f for f in git(repo, "ls-files").splitlines() if f.endswith(".py")]
    return max(files, key=lambda f: os.path.getsize(os.path.join(repo, f)))


def one_round(repo, env, options, mcp, slug, path, name):
    """Commits `name` into `path`, runs `dravik index` beside, and returns
    (seconds until found, seconds until the run ended, seconds until
    findReferences answered precisely or None)."""
    with open(os.path.join(repo, path), "a") as f:
        f.write(f"\n\ndef {name}(value):\n    return value\n")
    commit_all(repo, name)
    started = time.monotonic()
    run = subprocess.Popen(["dravik", "index", "--no-semantic", *options, repo], env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    scip = "--no-scip" not in options
    found = ended = precise = None
    while found is None or ended is None or (scip and precise is None):
        now = time.monotonic() - started
        if found is None:
            text = mcp.tool("searchCode", {"query": f"def {name}", "repo": slug})
            definition = mcp.tool("goToDefinition", {"repo": slug, "symbol": name})
            if text and text.get("hits") and definition and definition.get("definitions"):
                found = now
        elif scip and precise is None:
            references = mcp.tool("findReferences", {"repo": slug, "symbol": name})
            if references is not None and "pendingNote" not in references:
                precise = now
            elif ended is not None:
                break  # the run ended without making it precise
        if ended is None and run.poll() is not None:
            ended = now
        if now > 1800:
            sys.exit(f"{name} was not found within 30 minutes")
        time.sleep(0.1)
    err = run.stderr.read()
    if run.returncode != 0:
        sys.exit("dravik index failed:\n" + err)
    return found, ended, precise


def measure(source, scratch, options, path, rounds):
    label = "no-scip" if options else "scip"
    repo = make_repo(source, scratch, f"werk-{label}")
    slug = os.path.basename(repo)
    env = environment(os.path.join(scratch, f"home-{label}"))
    started = time.monotonic()
    index(repo, env, options)
    first = time.monotonic() - started
    path = path or largest_python_file(repo)
    mcp = Mcp(env)
    results = [one_round(repo, env, options, mcp, slug, path, f"bench_follow_{label.replace('-', '_')}_{n}")
               for n in range(rounds)]
    mcp.close()
    print(f"{label}: first run {first:.1f} s; commits to {path}:")
    for found, ended, precise in results:
        line = f"  found after {found:.2f} s, run ended after {ended:.2f} s"
        if not options:
            line += (f", findReferences precise after {precise:.2f} s" if precise
                     else ", findReferences not precise when the run ended")
        print(line)
    return statistics.median(r[0] for r in results), statistics.median(r[1] for r in results)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("source")
    parser.add_argument("--file")
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    scratch = tempfile.mkdtemp(prefix="dravik-scip-follow-")
    try:
        with_scip = measure(args.source, scratch, [], args.file, args.rounds)
        without = measure(args.source, scratch, ["--no-scip"], args.file, args.rounds)
        print(f"median found: SCIP on {with_scip[0]:.2f} s, --no-scip {without[0]:.2f} s; "
              f"ratio {with_scip[0] / without[0]:.2f}x (+{with_scip[0] - without[0]:.2f} s)")
        print(f"median run end: SCIP on {with_scip[1]:.2f} s, --no-scip {without[1]:.2f} s")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
