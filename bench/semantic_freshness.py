#!/usr/bin/env python3
"""How long the semantic stage holds an indexing run back, and how much of
its work survives a kill.

    bench/semantic_freshness.py SOURCE_DIR [--resume-source DIR] [dravik index options...]

SOURCE_DIR is copied into a scratch git repository. Two first runs of it,
each into a data root of its own: `dravik index --no-semantic`, timed to its
end, and a default run, timed to the moment it says its snapshot is live
(its text and symbol answers serve from then on) and then left to embed.
Then a resume measure on --resume-source (default: SOURCE_DIR): a first
default run killed with SIGKILL once its progress record shows about half
of the chunks embedded, and a second run, whose report line tells how many
chunks it embedded and how many it took from the vectors the killed run
kept. The embedding uses the test model from the dependency cache, offline
(DRAVIK_DEPS_DIR, default ~/.cache/dravik-deps). dravik is taken from PATH.
"""

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time


def make_repo(source, scratch, name):
    repo = os.path.join(scratch, name)
    shutil.copytree(source, repo, symlinks=True, ignore=shutil.ignore_patterns(".git"))
    for cmd in (["git", "init", "-q"], ["git", "add", "-A"],
                ["git", "-c", "user.name=b", "-c", "user.email=b@b", "commit", "-qm", "bench"]):
        subprocess.run(cmd, cwd=repo, check=True)
    return repo


def environment(home):
    deps = os.environ.get("DRAVIK_DEPS_DIR", os.path.expanduser("~/.cache/dravik-deps"))
    env = dict(os.environ)
    env.update({"DRAVIK_HOME": home, "HF_HUB_OFFLINE": "1",
                "HF_HUB_CACHE": os.path.join(deps, "test-models", "hub"),
                "DRAVIK_EMBEDDING_MODEL": "sentence-transformers/all-MiniLM-L6-v2"})
    return env


def index(repo, home, options):
    """Runs a default `dravik index`; returns (seconds to live, seconds in
    all, standard error)."""
    started = time.monotonic()
    run = subprocess.Popen(["dravik", "index", repo, *options], env=environment(home),
                           stderr=subprocess.PIPE, stdout=subprocess.DEVNULL, text=True)
    live, err = None, []
    for line in run.stderr:
        err.append(line)
        if live is None and "text and symbol answers are available now" in line:
            live = time.monotonic() - started
    if run.wait() != 0:
        sys.exit("dravik index failed:\n" + "".join(err))
    return live, time.monotonic() - started, "".join(err)


def killed_at_half(repo, home, options):
    """Starts a default run and kills it once half its chunks are embedded;
    returns (done, total) as its progress record last said."""
    slug = os.path.basename(repo)
    record = os.path.join(home, "jobs", slug + ".semantic.json")
    run = subprocess.Popen(["dravik", "index", repo, *options], env=environment(home),
                           stderr=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    while run.poll() is None:
        try:
            with open(record) as f:
                progress = json.load(f)
        except (OSError, ValueError):
            progress = None
        if progress and progress["chunks_done"] * 2 >= progress["chunks_total"] > 0:
            run.send_signal(signal.SIGKILL)
            run.wait()
            return progress["chunks_done"], progress["chunks_total"]
        time.sleep(0.05)
    sys.exit("the run ended before half of its embedding")


def main():
    args = sys.argv[1:]
    if not args:
        sys.exit(__doc__)
    source = args.pop(0)
    resume_source = source
    if args[:1] == ["--resume-source"]:
        resume_source = args[1]
        args = args[2:]
    scratch = tempfile.mkdtemp(prefix="dravik-semantic-freshness-")
    try:
        repo = make_repo(source, scratch, "fresh")
        files = len(subprocess.run(["git", "ls-files"], cwd=repo, check=True,
                                   capture_output=True, text=True).stdout.splitlines())
        _, plain, _ = index(repo, os.path.join(scratch, "home-plain"), [*args, "--no-semantic"])
        live, whole, err = index(repo, os.path.join(scratch, "home-semantic"), args)
        chunks = re.search(r"semantic: (\d+) chunks from", err)
        print(f"files: {files}; chunks: {chunks.group(1) if chunks else '?'}")
        print(f"--no-semantic run: {plain:.1f} s")
        print(f"default run: snapshot live after {live:.1f} s ({live / plain:.2f}x), "
              f"embedding done after {whole:.1f} s")

        resumed = make_repo(resume_source, scratch, "resume")
        home = os.path.join(scratch, "home-resume")
        done, total = killed_at_half(resumed, home, args)
        _, _, err = index(resumed, home, args)
        report = re.search(r"semantic: embedded (\d+) new chunks(?:, took (\d+))?", err)
        embedded, taken = int(report.group(1)), int(report.group(2) or 0)
        print(f"killed at {done}/{total} chunks; the next run embedded {embedded} and took "
              f"{taken} from the killed run's vectors: {embedded / (embedded + taken):.0%} "
              f"embedded")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
