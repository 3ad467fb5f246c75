"""The memory of the long-lived servers over many re-runs: one `dravik mcp`
and one `dravik dashboard` answer tool calls while a copy of a repository
gets a commit and an index run, again and again. Prints the resident set
size (VmRSS) of both after each round, then where it stood after the tenth
round and after the last.

    python3 bench/server_memory.py REPO [--runs 50] [--calls 40] [--scip]

REPO is a git repository (e.g. flask from bench/agent_lookups/corpus.sh);
it is copied, never changed. DRAVIK_HOME is a scratch directory of the
script's own unless --home names one; dravik is the one on PATH unless
--dravik names another."""

import argparse
import http.client
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

TOOL_CALLS = [
    ("searchCode", lambda slug, name, path: {"repo": slug, "query": name}),
    ("goToDefinition", lambda slug, name, path: {"repo": slug, "symbol": name}),
    ("documentSymbols", lambda slug, name, path: {"repo": slug, "path": path}),
    ("findReferences", lambda slug, name, path: {"repo": slug, "symbol": name}),
    ("getIndexStatus", lambda slug, name, path: {"repo": slug}),
]


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


class McpSession:
    """`dravik mcp` over its standard input and output."""

    def __init__(self, dravik, env):
        self.proc = subprocess.Popen([dravik, "mcp"], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     env=env, text=True)
        self.next_id = 0
        self.ask("initialize", {"protocolVersion": "2025-06-18", "capabilities": {},
                                "clientInfo": {"name": "bench", "version": "1"}})
        self.send({"jsonrpc": "2.0", "method": "notifications/initialized"})

    def send(self, message):
        self.proc.stdin.write(json.dumps(message) + "\n")
        self.proc.stdin.flush()

    def ask(self, method, params):
        self.next_id += 1
        self.send({"jsonrpc": "2.0", "id": self.next_id, "method": method, "params": params})
        while True:
            reply = json.loads(self.proc.stdout.readline())
            if reply.get("id") == self.next_id:
                return reply

    def call(self, name, arguments):
        return self.ask("tools/call", {"name": name, "arguments": arguments})

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=30)


class Dashboard:
    """`dravik dashboard` on a port of its own; its pages and its /mcp."""

    def __init__(self, dravik, env):
        self.proc = subprocess.Popen([dravik, "dashboard", "--no-open", "--port", "0"],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     env=env, text=True)
        banner = self.proc.stdout.readline()
        match = re.search(r"http://127\.0\.0\.1:(\d+)", banner)
        if not match:
            sys.exit(f"no dashboard banner: {banner!r}")
        self.port = int(match.group(1))
        self.next_id = 0

        self.session = None
        self.session = self.post({"jsonrpc": "2.0", "id": 0, "method": "initialize",
                                  "params": {"protocolVersion": "2025-06-18", "capabilities": {},
                                             "clientInfo": {"name": "bench", "version": "1"}}})[0]
        self.post({"jsonrpc": "2.0", "method": "notifications/initialized"})

    def request(self, method, path, body=None):
        """(status, headers, body) of one request."""
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=120)
        headers = {"Host": f"127.0.0.1:{self.port}"}
        if body is not None:
            headers.update({"Content-Type": "application/json",
                            "Accept": "application/json, text/event-stream",
                            "MCP-Protocol-Version": "2025-06-18"})
            if self.session:
                headers["Mcp-Session-Id"] = self.session
        conn.request(method, path, body=None if body is None else json.dumps(body),
                     headers=headers)
        reply = conn.getresponse()
        data = reply.read()
        conn.close()
        return reply.status, reply.headers, data

    def post(self, message):
        """The session id the reply names and the JSON-RPC reply (None for
        a notification)."""
        status, headers, data = self.request("POST", "/mcp", message)
        text = data.decode()
        if text.startswith(("event:", "data:")):
            text = "".join(line[5:] for line in text.splitlines() if line.startswith("data:"))
        return headers.get("Mcp-Session-Id"), json.loads(text) if text.strip() else None

    def call(self, name, arguments):
        self.next_id += 1
        return self.post({"jsonrpc": "2.0", "id": self.next_id, "method": "tools/call",
                          "params": {"name": name, "arguments": arguments}})[1]

    def close(self):
        self.proc.terminate()
        self.proc.wait(timeout=30)


def python_names(tree, limit=200):
    """(name, path) of the top-level functions and classes of the tree's
    Python files, for calls that ask for something the index holds."""
    found = []
    for path in subprocess.run(["git", "ls-files", "*.py"], cwd=tree, check=True,
                               capture_output=True, text=True).stdout.split():
        try:
            with open(os.path.join(tree, path), encoding="utf-8") as f:
                for line in f:
                    match = re.match(r"(?:def|class) ([A-Za-z_]\w*)", line)
                    if match:
                        found.append((match.group(1), path))
        except (OSError, UnicodeDecodeError):
            continue
        if len(found) >= limit:
            break
    return found or [("main", "main.py")]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("repo")
    parser.add_argument("--runs", type=int, default=50)
    parser.add_argument("--calls", type=int, default=40, help="tool calls per round and server")
    parser.add_argument("--scip", action="store_true", help="index with SCIP (slower)")
    parser.add_argument("--dravik", default=shutil.which("dravik"))
    parser.add_argument("--home")
    args = parser.parse_args()

    scratch = tempfile.mkdtemp(prefix="dravik-server-memory-")
    tree = os.path.join(scratch, "tree")
    subprocess.run(["git", "clone", "-q", "--no-hardlinks", args.repo, tree], check=True)
    subprocess.run(["git", "config", "user.email", "bench@example.com"], cwd=tree, check=True)
    subprocess.run(["git", "config", "user.name", "bench"], cwd=tree, check=True)
    env = dict(os.environ, DRAVIK_HOME=args.home or os.path.join(scratch, "home"))
    slug = "memory-bench"
    index = [args.dravik, "index", tree, "--slug", slug, "--no-semantic"]
    if not args.scip:
        index.append("--no-scip")
    subprocess.run(index, check=True, capture_output=True, env=env)

    names = python_names(tree)
    mcp = McpSession(args.dravik, env)
    dashboard = Dashboard(args.dravik, env)
    curve = []
    try:
        for run in range(1, args.runs + 1):
            with open(os.path.join(tree, "bench_round.py"), "a") as f:
                f.write(f"def bench_round_{run}():\n    return {run}\n")
            subprocess.run(["git", "add", "bench_round.py"], cwd=tree, check=True)
            subprocess.run(["git", "commit", "-qm", f"round {run}"], cwd=tree, check=True)
            started = time.monotonic()
            subprocess.run(index, check=True, capture_output=True, env=env)
            index_seconds = time.monotonic() - started
            errors = 0
            for call in range(args.calls):
                name, path = names[(run * args.calls + call) % len(names)]
                tool, arguments = TOOL_CALLS[call % len(TOOL_CALLS)]
                replies = [mcp.call(tool, arguments(slug, name, path))["result"],
                           dashboard.call(tool, arguments(slug, name, path))["result"]]
                errors += sum(1 for reply in replies if reply.get("isError"))
                if call % 10 == 0:
                    dashboard.request("GET", f"/api/repos/{slug}")
                    dashboard.request("GET", f"/api/repos/{slug}/file?p={path}")
            curve.append((run, rss_kib(mcp.proc.pid), rss_kib(dashboard.proc.pid)))
            print(f"round {run:3d}: index {index_seconds:5.1f} s, mcp {curve[-1][1] / 1024:6.1f} MB, "
                  f"dashboard {curve[-1][2] / 1024:6.1f} MB, {errors} of {2 * args.calls} calls refused",
                  flush=True)
    finally:
        mcp.close()
        dashboard.close()
        if not args.home:
            shutil.rmtree(scratch, ignore_errors=True)
    tenth = curve[min(9, len(curve) - 1)]
    last = curve[-1]
    print(f"after round {tenth[0]}: mcp {tenth[1] / 1024:.1f} MB, dashboard {tenth[2] / 1024:.1f} MB")
    print(f"after round {last[0]}: mcp {last[1] / 1024:.1f} MB, dashboard {last[2] / 1024:.1f} MB")
    print(f"growth from round {tenth[0]} to {last[0]}: mcp {(last[1] - tenth[1]) / 1024:+.1f} MB, "
          f"dashboard {(last[2] - tenth[2]) / 1024:+.1f} MB")


if __name__ == "__main__":
    main()
