"""Running `dravik index` on a repository and finding the snapshot it
published, as the bench scripts that read SCIP snapshots need it."""

import os
import subprocess
import sys
import time


def run(cmd, **kw):
    """The standard output of `cmd`; raises when it fails."""
    return subprocess.run(cmd, check=True, capture_output=True, text=True, **kw).stdout


def live_snapshot(home, slug):
    """The database file of the snapshot published for `slug` under the
    data root `home`."""
    pointer = os.path.join(home, "scip", "local", slug, "main", "current")
    with open(pointer) as f:
        return os.path.join(os.path.dirname(pointer), f.read().strip())


def index_without_semantic(dravik, repo, slug, env):
    """Runs `dravik index REPO --no-semantic --slug SLUG` with `env` (whose
    DRAVIK_HOME is the data root); exits the script when it fails. Returns
    the live snapshot, the seconds the run took and its standard error."""
    started = time.monotonic()
    out = subprocess.run([dravik, "index", repo, "--no-semantic", "--slug", slug],
                         capture_output=True, text=True, env=env)
    seconds = time.monotonic() - started
    if out.returncode != 0:
        sys.exit(f"dravik index {repo} failed:\n{out.stdout}{out.stderr}")
    return live_snapshot(env["DRAVIK_HOME"], slug), seconds, out.stderr
