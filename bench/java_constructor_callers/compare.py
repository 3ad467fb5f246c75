#!/usr/bin/env python3
"""Constructor callers of a Java repository that dravik indexed, against the
JDK compiler's resolution (ConstructorCalls.java beside this script).

    compare.py REPO SLUG [CLASSPATH]

REPO is the git checkout `dravik index` indexed with SCIP as SLUG; dravik
and java come from PATH, DRAVIK_HOME names the data root. For every
constructor declared in the repository that the compiler finds called,
callHierarchy is asked (incoming, at the constructor's name) and its call
sites (path:line) are compared with the compiler's. Prints per repository
the constructors compared, the sites of each side, and precision and
recall over all sites; with -v also the constructors that differ.
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "agent_lookups"))
from mcp_client import McpClient  # noqa: E402


def reference_calls(repo, classpath):
    """{(path, line, column) of a constructor: {"path:line" of each call}}."""
    files = subprocess.run(["git", "-C", repo, "ls-files", "*.java"], check=True,
                           capture_output=True, text=True).stdout
    program = os.path.join(os.path.dirname(os.path.abspath(__file__)), "ConstructorCalls.java")
    out = subprocess.run(["java", program, repo, classpath], input=files, check=True,
                         capture_output=True, text=True).stdout
    calls = {}
    for line in out.splitlines():
        declaration, site = line.split(" ")
        path, decl_line, column = declaration.rsplit(":", 2)
        calls.setdefault((path, int(decl_line), int(column)), set()).add(site)
    return calls


def dravik_calls(client, slug, path, line, column):
    """{"path:line"} of the incoming call sites callHierarchy gives."""
    sites = set()
    offset = 0
    while True:
        result = client.call_tool("callHierarchy", {
            "repo": slug, "path": path, "line": line, "character": column,
            "direction": "incoming", "limit": 100, "offset": offset})
        answer = result.get("structuredContent") or {}
        for caller in answer.get("incoming", []):
            for site in caller.get("sites", []):
                sites.add(f"{site['path'] if 'path' in site else caller['path']}:{site['line']}")
        if not answer.get("nextOffset"):
            return sites
        offset = answer["nextOffset"]


def main():
    args = [a for a in sys.argv[1:] if a != "-v"]
    verbose = "-v" in sys.argv
    repo, slug = args[0], args[1]
    classpath = args[2] if len(args) > 2 else ""
    reference = reference_calls(os.path.abspath(repo), classpath)
    client = McpClient("dravik", dict(os.environ))
    both = found = expected = 0
    try:
        for (path, line, column), sites in sorted(reference.items()):
            answered = dravik_calls(client, slug, path, line, column)
            both += len(answered & sites)
            found += len(answered)
            expected += len(sites)
            if verbose and answered != sites:
                print(f"{path}:{line}: dravik only {sorted(answered - sites)}, "
                      f"compiler only {sorted(sites - answered)}")
    finally:
        client.close()
    print(f"{slug}: {len(reference)} constructors, compiler {expected} call sites, dravik {found}, "
          f"precision {both / found if found else 1:.3f}, recall {both / expected if expected else 1:.3f}")


if __name__ == "__main__":
    main()
