#!/usr/bin/env python3
"""Whether a first embedding of a large tree keeps its pace while commits
arrive, and how soon semanticSearch answers.

    bench/semantic_scale.py [--files N] [--commits C] [--every S] [--cpus LIST]
                            [--arms both|commits|quiet|together] [--until-done MINUTES]
                            [--quiet-cpus LIST --quiet-port PORT] [--keep-logs DIR]

A synthetic tree of N files (default 10,000; bench/synthetic_monorepo.py) is
followed by `dravik watch --no-scip` (from PATH, semantic on, the test model
from the dependency cache, offline, a data root of its own) under
`taskset -c LIST` (default "0-1"): the embedding sizes its threads by the
processors it may use, so LIST caps them. Two arms run back to back on
copies of one tree:

- commits: a one-file commit (a function appended to a source file) every
  S seconds (default 60) from watch's start, C times (default 10);
- quiet: the same tree, no commits (the embedding's uncontended pace).

Each arm samples the progress record every second and asks semanticSearch
(one `dravik mcp` session) every 10 s until it answers, then every minute.
Printed per arm: chunks embedded per second over the window of C x S
seconds from the embedding's first slice, and minute by minute; the count
before each commit (and whether it ever fell back); the seconds from each
handover (a newer snapshot taken up) to embedding again; the time from
watch's start to the first semanticSearch answer, its coverage and that of
the later answers; and, when the commits arm's embedding ends within
--until-done minutes after the window (default 0: stop after it), the
time-left estimates against the truth: minute by minute from the first
minute, every 10 s in the last one, each as a reader shows it (the
record's estimate counted down from when it was written), and the largest
error from 60 s to the end (also over the samples with 10 s or more left).
Then the commits arm's rate as a share of the quiet arm's.

On a shared machine the load changes between two arms run back to back, and
with it their rates. `--arms together` runs them at once instead: the
commits arm on --cpus, the quiet arm on --quiet-cpus (as many processors,
others) with its zoekt on --quiet-port, so that both meet the same load.

Measured at 10,000 files, 8 commits a minute apart, the test model
(all-MiniLM-L6-v2), load average 23-34 on 8 cores, chunks/s over the 480 s
window, commits arm / quiet arm:
  back to back, 4 processors each: 141.6 / 167.1 (0.85), 99.3 / 166.8 (0.60)
  at once, 2 processors each:      234.0 / 247.9 (0.94),
                                   216.9 / 228.3 (0.95) on swapped processors
  at once, 2 processors each, load 3-8: both embeddings ended inside the
  window, 129,944 chunks in 339 s / 332 s: 383.3 / 391.4 (0.98)
The count never fell back in any of them while the first embedding ran.
"""

import argparse
import datetime
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

from semantic_follow import Mcp, commit_all, git
from semantic_freshness import environment

HERE = os.path.dirname(os.path.abspath(__file__))
QUESTION = "compute the total of an invoice from its items"


def load():
    one, five, _ = os.getloadavg()
    return f"{one:.1f}/{five:.1f}"


def progress_record(home, slug):
    try:
        with open(os.path.join(home, "jobs", slug + ".semantic.json")) as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def semantic_answer(mcp, slug):
    """(answered, coverage text or None)."""
    result = mcp.request("tools/call", {"name": "semanticSearch",
                                        "arguments": {"query": QUESTION, "repo": slug}})["result"]
    if result.get("isError"):
        return False, None
    answer = json.loads(result["content"][0]["text"])
    coverage = answer.get("coverage")
    return bool(answer.get("results")), json.dumps(coverage) if coverage else None


def source_files(repo):
    return [p for p in git(repo, "ls-files").splitlines() if p.endswith((".py", ".go", ".ts"))]


def append_function(repo, path, n):
    with open(os.path.join(repo, path), "a") as f:
        if path.endswith(".py"):
            f.write(f"\n\ndef bench_scale_{n}(value):\n    return value * {n}\n")
        elif path.endswith(".go"):
            f.write(f"\nfunc benchScale{n}(value int) int {{\n\treturn value * {n}\n}}\n")
        else:
            f.write(f"\nexport function benchScale{n}(value: number): number {{\n"
                    f"  return value * {n};\n}}\n")


def run_arm(name, tree, scratch, args, cpus, port=None):
    repo = os.path.join(scratch, name, "repo")
    git(scratch, "clone", "-q", tree, repo)
    slug = "repo"
    home = os.path.join(scratch, name, "home")
    env = environment(home)
    if port is not None:
        env["DRAVIK_ZOEKT_PORT"] = str(port)
    started = time.monotonic()
    watch = subprocess.Popen(["taskset", "-c", cpus, "dravik", "watch", "--no-scip", repo],
                             env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    lines = []  # (seconds, line) of watch's standard error

    def follow():
        for line in watch.stderr:
            lines.append((time.monotonic() - started, line.rstrip("\n")))

    reader = threading.Thread(target=follow, daemon=True)
    reader.start()
    mcp = Mcp(env)
    samples = []  # (seconds, record)
    commits = []  # (seconds, count sampled just before the next commit)
    first_answer = None
    answers = []  # (seconds, coverage) of every semanticSearch that answered
    embedding_began = None
    ended = None
    next_question = 0.0
    files = source_files(repo)
    try:
        while True:
            now = time.monotonic() - started
            if watch.poll() is not None:
                sys.exit(f"{name}: watch ended:\n" + "\n".join(l for _, l in lines[-20:]))
            record = progress_record(home, slug)
            if record:
                samples.append((now, record, time.time()))
                if embedding_began is None and record["chunks_done"] > 0:
                    embedding_began = now
            elif embedding_began is not None and ended is None and any(
                    "semantic: embedded" in l for _, l in lines):
                ended = now
            if now >= next_question:
                answered, coverage = semantic_answer(mcp, slug)
                if answered:
                    answers.append((now, coverage))
                    if first_answer is None:
                        first_answer = (now, coverage)
                next_question = now + (10 if first_answer is None else 60)
            if embedding_began is not None:
                window_end = embedding_began + args.commits * args.every
                due = (len(commits) + 1) * args.every
                if name == "commits" and len(commits) < args.commits and now >= due:
                    count = samples[-1][1]["chunks_done"] if samples else 0
                    append_function(repo, files[len(commits) * 37 % len(files)], len(commits))
                    commit_all(repo, f"bench {len(commits)}")
                    commits.append((now, count))
                # Only the commits arm waits for the end (the time-left truth).
                limit = window_end + (args.until_done * 60 if name == "commits" else 0)
                if now >= window_end and (ended is not None or now >= limit):
                    if first_answer is not None or now >= limit:
                        break
            time.sleep(1)
    finally:
        mcp.close()
        watch.send_signal(signal.SIGINT)
        try:
            watch.wait(timeout=120)
        except subprocess.TimeoutExpired:
            watch.kill()
        reader.join(timeout=5)
    return report(name, args, samples, commits, lines, embedding_began, ended, answers)


def count_at(samples, t):
    """The count of the last sample at or before t."""
    before = [r["chunks_done"] for s, r, _ in samples if s <= t]
    return before[-1] if before else 0


def said_left(record, wall):
    """The time left a reader shows at wall-clock `wall`: the record's
    estimate less the seconds since it was written, as status does."""
    left = record.get("seconds_left")
    if left is None:
        return None
    written = record.get("written_at")
    if written is None:
        return left
    return max(0.0, left - (wall - datetime.datetime.fromisoformat(written).timestamp()))


def time_left_table(name, samples, began, ended):
    """The estimate against the truth minute by minute from the first
    minute to the end, every 10 s in the last minute, and the largest
    error from 60 s to the end."""
    said = [(s - began, said_left(r, w), ended - s) for s, r, w in samples
            if s >= began + 60 and s < ended]
    said = [(offset, left, truth) for offset, left, truth in said if left is not None]
    if not said:
        return
    picks, minute = [], 1
    for offset, left, truth in said:
        if offset >= 60 * minute or (picks and truth <= 60 and offset >= picks[-1][0] + 10):
            picks.append((offset, left, truth))
            minute = int(offset // 60) + 1
    print(f"[{name}]   {'at':>6} {'said':>7} {'truth':>7} {'error':>6}")
    for offset, left, truth in picks:
        print(f"[{name}]   {offset:4.0f} s {left:5.0f} s {truth:5.0f} s "
              f"{(left - truth) / truth * 100:+5.0f}%")
    for floor in (0, 10):
        worst = max(((abs(left - truth) / truth, offset, left, truth)
                     for offset, left, truth in said if truth >= max(floor, 1)), default=None)
        if worst:
            print(f"[{name}] largest time-left error from 60 s to the end"
                  f"{f' (truth at least {floor} s)' if floor else ''}: {worst[0] * 100:.0f}% "
                  f"(at {worst[1]:.0f} s: said {worst[2]:.0f} s, truth {worst[3]:.0f} s)")


def report(name, args, samples, commits, lines, began, ended, answers):
    print(f"[{name}] load {load()}; {len(lines)} lines from watch")
    if args.keep_logs:
        os.makedirs(args.keep_logs, exist_ok=True)
        with open(os.path.join(args.keep_logs, f"{name}.watch.log"), "w") as f:
            f.writelines(f"{t:7.1f} {l}\n" for t, l in lines)
    if began is None:
        print(f"[{name}] the embedding never began")
        return None
    window = args.commits * args.every
    if ended is not None and ended < began + window:
        # Done inside the window: the rate is over the embedding's own span,
        # and a later commit's embedding (of its few files) is not counted.
        window = ended - began
        samples = [sample for sample in samples if sample[0] <= ended]
        embedded = samples[-1][1]["chunks_total"]
    else:
        embedded = count_at(samples, began + window)
    rate = embedded / window
    totals = sorted({r["chunks_total"] for _, r, _ in samples})
    print(f"[{name}] embedding began {began:.0f} s after watch started; "
          f"{embedded} chunks in the first {window:.0f} s: {rate:.1f} chunks/s "
          f"(totals seen: {totals[0]}..{totals[-1]})")
    counts = [r["chunks_done"] for _, r, _ in samples]
    falls = [(a, b) for a, b in zip(counts, counts[1:]) if b < a]
    if commits:
        print(f"[{name}] count before each commit: " +
              ", ".join(str(c) for _, c in commits))
    print(f"[{name}] the count fell back {len(falls)} times" +
          (f" (first {falls[0][0]} -> {falls[0][1]})" if falls else ""))
    # A handover lasts from the line saying a newer snapshot went live to the
    # new pass's first progress line (written as its embedding starts).
    costs = []
    for i, (t, l) in enumerate(lines):
        if "went live meanwhile" in l:
            resumed = next((s for s, m in lines[i + 1:] if m.startswith("semantic embedding:")),
                           None)
            if resumed is not None:
                costs.append(resumed - t)
    if costs:
        print(f"[{name}] {len(costs)} handovers; seconds from a newer snapshot to embedding "
              f"again: " + ", ".join(f"{c:.1f}" for c in costs))
    for _, l in lines:
        if "are new or changed" in l:
            print(f"[{name}]   {l}")
            break
    if answers:
        print(f"[{name}] first semanticSearch answer {answers[0][0]:.0f} s after watch started; "
              f"coverage {answers[0][1]}")
        print(f"[{name}] chunks covered by later answers (a minute apart): " +
              ", ".join(f"{t:.0f} s: " + (str(json.loads(c)["chunksEmbedded"]) if c else "all")
                        for t, c in answers[1:]))
    else:
        print(f"[{name}] semanticSearch never answered")
    minutes = [count_at(samples, began + 60 * (m + 1)) - count_at(samples, began + 60 * m)
               for m in range(int((samples[-1][0] - began) // 60))]
    print(f"[{name}] chunks/s minute by minute: " + ", ".join(f"{c / 60:.0f}" for c in minutes))
    if ended is not None:
        print(f"[{name}] the embedding ended {ended:.0f} s after watch started")
        time_left_table(name, samples, began, ended)
    return rate


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--files", type=int, default=10000)
    parser.add_argument("--commits", type=int, default=10)
    parser.add_argument("--every", type=float, default=60)
    parser.add_argument("--cpus", default="0-1")
    parser.add_argument("--arms", choices=["both", "commits", "quiet", "together"],
                        default="both")
    parser.add_argument("--quiet-cpus", help="the quiet arm's processors with --arms together")
    parser.add_argument("--quiet-port", type=int,
                        help="the quiet arm's zoekt port with --arms together")
    parser.add_argument("--until-done", type=float, default=0)
    parser.add_argument("--keep-logs", metavar="DIR",
                        help="write each arm's watch output to DIR/<arm>.watch.log")
    args = parser.parse_args()
    scratch = tempfile.mkdtemp(prefix="dravik-semantic-scale-")
    try:
        tree = os.path.join(scratch, "tree")
        subprocess.run([sys.executable, os.path.join(HERE, "synthetic_monorepo.py"), tree,
                        str(args.files)], check=True, stdout=subprocess.DEVNULL)
        print(f"{args.files} files, taskset -c {args.cpus}, a commit every {args.every:g} s "
              f"x {args.commits}; {os.cpu_count()} cores, load {load()}")
        rates = {}
        if args.arms == "together":
            if not args.quiet_cpus or not args.quiet_port:
                sys.exit("--arms together needs --quiet-cpus and --quiet-port")
            print(f"the quiet arm at once: taskset -c {args.quiet_cpus}, zoekt port "
                  f"{args.quiet_port}")
            quiet = threading.Thread(target=lambda: rates.update(
                quiet=run_arm("quiet", tree, scratch, args, args.quiet_cpus, args.quiet_port)))
            quiet.start()
            rates["commits"] = run_arm("commits", tree, scratch, args, args.cpus)
            quiet.join()
        for arm in (["commits", "quiet"] if args.arms == "both" else
                    [] if args.arms == "together" else [args.arms]):
            rates[arm] = run_arm(arm, tree, scratch, args, args.cpus)
            shutil.rmtree(os.path.join(scratch, arm), ignore_errors=True)
        if rates.get("commits") and rates.get("quiet"):
            print(f"commits arm's rate / quiet arm's: {rates['commits'] / rates['quiet']:.2f}")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
