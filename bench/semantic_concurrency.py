"""semantic_concurrency.py [--dravik PATH] [--repo DIR] [--clients N] [--rounds N]:
how the dashboard answers semanticSearch calls that arrive together.

Indexes DIR (default: this checkout's src/dravik/semantic, copied into a
scratch git repository) with the test model all-MiniLM-L6-v2 from
$DRAVIK_DEPS_DIR/test-models/hub (offline) into a scratch data root, starts
`dravik dashboard` on a free loopback port, makes one call to load the model,
then sends ROUNDS rounds of CLIENTS concurrent POST
/api/tools/semanticSearch/invoke requests, each with its own question.
Prints how many calls were refused (any answer other than 200 with a
result), and p50, p95 and max latency in milliseconds over all calls.
Sends traffic to 127.0.0.1 only; stops the dashboard at the end.
"""

import argparse
import json
import os
import shutil
import socket
import subprocess
import tempfile
import threading
import time
import urllib.error
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
TEST_MODEL = "sentence-transformers/all-MiniLM-L6-v2"
QUESTIONS = [
    "how is a vector table replaced while readers search it",
    "where are the nearest rows of a query found",
    "how does fusion credit a line hit to its chunk",
    "which words of a question name code",
    "how are tests ranked below code",
    "what happens when the matrix file is damaged",
    "how is the query embedded with the index's model",
    "where is the commit of a table compared with the snapshot",
    "how are rows grouped by file path",
    "what does the text leg send to zoekt",
    "how is a word's rarity measured",
    "where is a staged table installed",
    "how are the chunks of a file read",
    "what is checked when a table is opened",
    "how is a generated file recognised",
    "how does the symbol leg keep only named definitions",
]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def scratch_repo(source, into):
    repo = os.path.join(into, "corpus")
    shutil.copytree(source, repo, ignore=shutil.ignore_patterns(".git"))
    for cmd in (["git", "init", "-q"], ["git", "add", "-A"],
                ["git", "-c", "user.name=bench", "-c", "user.email=bench@localhost",
                 "commit", "-qm", "corpus"]):
        subprocess.run(cmd, cwd=repo, check=True)
    return repo


def invoke(port, question, slug):
    body = json.dumps({"query": question, "repo": slug}).encode()
    request = urllib.request.Request(
        f"http://127.0.0.1:{port}/api/tools/semanticSearch/invoke", data=body,
        headers={"Content-Type": "application/json"}, method="POST")
    started = time.monotonic()
    try:
        with urllib.request.urlopen(request, timeout=60) as reply:
            answer = json.load(reply)
            ok = reply.status == 200 and "results" in answer.get("result", {})
    except urllib.error.HTTPError:
        ok = False
    return ok, (time.monotonic() - started) * 1000


def wait_until_serving(port, dashboard):
    until = time.monotonic() + 30
    while time.monotonic() < until:
        if dashboard.poll() is not None:
            raise SystemExit("the dashboard exited early")
        try:
            urllib.request.urlopen(f"http://127.0.0.1:{port}/api/tools", timeout=1).read()
            return
        except (urllib.error.URLError, ConnectionError):
            time.sleep(0.1)
    raise SystemExit("the dashboard did not start serving within 30 s")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dravik", default=shutil.which("dravik"))
    parser.add_argument("--repo", default=os.path.join(HERE, "..", "src", "dravik", "semantic"))
    parser.add_argument("--clients", type=int, default=16)
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    deps = os.environ.get("DRAVIK_DEPS_DIR", os.path.expanduser("~/.cache/dravik-deps"))
    with tempfile.TemporaryDirectory() as scratch:
        env = dict(os.environ, DRAVIK_HOME=os.path.join(scratch, "data"),
                   DRAVIK_EMBEDDING_MODEL=TEST_MODEL,
                   HF_HUB_CACHE=os.path.join(deps, "test-models", "hub"), HF_HUB_OFFLINE="1")
        slug = "concurrency"
        subprocess.run([args.dravik, "index", scratch_repo(args.repo, scratch), "--slug", slug,
                        "--semantic", "--no-scip"],
                       check=True, env=env, capture_output=True)
        port = free_port()
        dashboard = subprocess.Popen([args.dravik, "dashboard", "--port", str(port), "--no-open"],
                                     env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_until_serving(port, dashboard)
            ok, load_ms = invoke(port, QUESTIONS[0], slug)
            if not ok:
                raise SystemExit("the first semanticSearch call failed")
            outcomes = []
            lock = threading.Lock()

            def client(question):
                outcome = invoke(port, question, slug)
                with lock:
                    outcomes.append(outcome)

            for _ in range(args.rounds):
                threads = [threading.Thread(target=client, args=(QUESTIONS[i % len(QUESTIONS)],))
                           for i in range(args.clients)]
                for t in threads:
                    t.start()
                for t in threads:
                    t.join()
        finally:
            dashboard.terminate()
            dashboard.wait(timeout=60)
    latencies = sorted(ms for _, ms in outcomes)
    refused = sum(1 for ok, _ in outcomes if not ok)
    at = lambda q: latencies[min(len(latencies) - 1, int(q * len(latencies)))]
    print(f"first call (loads the model): {load_ms:.0f} ms")
    print(f"{len(outcomes)} calls, {args.clients} at a time: {refused} refused; "
          f"p50 {at(0.5):.0f} ms, p95 {at(0.95):.0f} ms, max {latencies[-1]:.0f} ms")


if __name__ == "__main__":
    main()
