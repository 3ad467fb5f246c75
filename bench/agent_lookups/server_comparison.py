#!/usr/bin/env python3
"""dravik's findReferences and callHierarchy against the language servers,
position by position, on sources nobody here wrote.

    bench/agent_lookups/server_comparison.py [--dravik PATH] [--cache DIR]
        [--data DIR] [--per-repo N] [--sites-per-definition N] [--seed S] [--repos A,B]
        [--details FILE]

1. Servers: pyright and typescript-language-server (with typescript), at
   the versions language_servers/package-lock.json pins, installed by
   `npm ci` into CACHE/language-servers/<digest of the lock> (CACHE:
   --cache, else $DRAVIK_BENCH_CACHE, else ~/.cache/dravik-bench); a
   second run installs nothing.
2. Corpus: corpus.sh fetches the Python and TypeScript repositories
   (--repos; by default all of the corpus's but pydantic and the
   JavaScript ones), and dravik indexes them with SCIP (no semantic table) into a scratch data root, or into
   --data DIR, kept and reused as agent_lookups.py does.
3. Sample: per repository, --per-repo definitions (default 40) of
   functions, methods and classes, drawn from universal-ctags' tags with a
   fixed seed; each is asked about at the first place its name stands on
   its own line. Pyright is given every Python file of the repository
   first (server_for).
4. Score, per language, summed over the sample: the references the server
   gives (textDocument/references without the declaration) against
   dravik's findReferences without the place asked about (pyright leaves
   out that declaration only) and, for TypeScript, without any definition;
   the call sites of the server's incoming calls (callHierarchy/
   incomingCalls of the item prepareCallHierarchy gives) against the sites
   of dravik's incoming callers at depth 1, every page followed. A place is
   a path and a line, counted as often as it occurs; recall is the share of
   the server's places dravik gives, precision the share of dravik's the
   server gives.
   A definition the server gives no call hierarchy item for is left out
   of the call scores (counted as "no item"). A place either side names
   twice at one position (pyright repeats a call's range) counts once.
   The figures are given twice: over every place, and over the places
   outside tests (where the repositories' own code is used).
5. goToDefinition at places: at up to --sites-per-definition of the
   server's reference places of each sampled definition (drawn with the
   seed), the server's textDocument/definition against dravik's
   goToDefinition with that path, line and character. Where the server
   names a definition in the repository, dravik's first place must be one
   of the server's (path and line); where it names only places outside the
   repository (a library's stub), dravik must name none there. An answer
   dravik gives by name alone, where the indexer recorded nothing at the
   place, must say so ("matchedBy": "name"); one that does not is counted
   as a confident guess. Where the server names one overload signature (the
   one a TypeScript call resolves to), dravik names that signature first
   too, where it reads the call's arguments alike; the "symbol" column
   counts a place where the server's definition is any of dravik's. Where a
   repository's package is also installed in the Python environment pyright
   sees, pyright still resolves its imports to the repository's own src/
   first.
   Where the two differ by rule, not by fault, the server's call sites stay
   as they are and count against dravik: typescript-language-server takes
   any `x.f` access for a call of f (an assignment `x.f = ...`, a getter
   read, `f.bind(this)`), and gives every member of an override family the
   calls of all of them (`super.f()` and calls through a sibling's type
   included); for dravik a reference is no call, and a call of the member
   an override overrides counts for it unless it goes through `super`.

Needs on PATH ($HOME/.local/bin is put first): node and npm, git, pip,
universal-ctags, the zoekt programs, scip-python and scip-typescript.
"""
import argparse
import collections
import hashlib
import os
import random
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import answers  # noqa: E402
import definitions  # noqa: E402
from agent_lookups import Repo, free_port, in_tests, index  # noqa: E402
from lsp_client import LspClient, LspError  # noqa: E402
from mcp_client import McpClient  # noqa: E402

HERE = Path(__file__).resolve().parent
REPOS = ("requests", "flask", "click", "httpx", "attrs", "werkzeug", "jinja2", "starlette",
         "rich", "zod", "rxjs", "immer", "redux", "mobx", "tanstack-query")
# ctags kinds of what may be called, per ctags language.
CALLABLE_KINDS = {"Python": {"class", "function", "member"},
                  "TypeScript": {"class", "function", "method"}}
GOALS = {"references recall": 0.98, "references precision": 0.98,
         "call sites recall": 0.95, "call sites precision": 0.90}
DEFINITION_GOAL = 0.97
PAGE = 200


def progress(text):
    print(f"server_comparison: {text}", file=sys.stderr, flush=True)


def install_servers(cache):
    """The node_modules directory holding the pinned servers."""
    lock = (HERE / "language_servers/package-lock.json").read_bytes()
    target = cache / "language-servers" / hashlib.sha256(lock).hexdigest()[:16]
    modules = target / "node_modules"
    if not (modules / ".package-lock.json").is_file():
        progress(f"installing the language servers into {target}")
        target.mkdir(parents=True, exist_ok=True)
        for name in ("package.json", "package-lock.json"):
            shutil.copyfile(HERE / "language_servers" / name, target / name)
        subprocess.run(["npm", "ci", "--ignore-scripts", "--no-audit", "--no-fund"],
                       cwd=target, check=True, stdout=subprocess.DEVNULL)
    return modules


def server_for(repo, modules):
    """The language server of `repo`, started. Pyright searches references
    only in the files of its program, which a project's own `include`
    setting (flask's and click's name just src/ and the typing checks)
    narrows to less than the repository dravik indexes; so every Python
    file is opened first, as in an editor with the whole repository open,
    and the answers do not depend on which files the sample opened before."""
    if repo.language == "python":
        client = LspClient(["node", str(modules / "pyright/langserver.index.js"), "--stdio"],
                           repo.path)
        for path in repo.files:
            if Path(path).suffix in (".py", ".pyi"):
                client.open(path)
        return client
    return LspClient(["node", str(modules / "typescript-language-server/lib/cli.mjs"), "--stdio"],
                     repo.path,
                     initialization_options={"tsserver": {"path": str(modules / "typescript/lib")}})


class Target:
    """A definition asked about, at the place its name stands."""

    def __init__(self, repo, definition, character):
        self.repo, self.definition, self.character = repo, definition, character
        self.seed, self.sites_per_definition = "", 0
        self.server_refs = self.dravik_refs = None
        self.server_calls = self.dravik_calls = None  # None: the server gives no item
        self.sites = []  # Site: goToDefinition at the server's reference places


class Site:
    """goToDefinition asked at one place: the server's definitions there
    and dravik's answer."""

    def __init__(self, path, line, character):
        self.path, self.line, self.character = path, line, character  # 1-based line
        self.inside = set()  # (path, line) of the server's definitions in the repository
        self.outside = 0  # the server's definitions outside it
        self.dravik = None  # (path, line) of dravik's first place, "outside" or "none"
        self.places = set()  # (path, line) of every definition dravik names
        self.by_name = self.marked = False  # an answer by name alone; saying so

    def agrees(self):
        if self.inside:
            return self.dravik in self.inside
        return self.dravik in ("outside", "none") or self.marked

    def same_symbol(self):
        """Whether the server's definition is one dravik names for the symbol,
        if not first (an overload signature of a call whose arguments dravik
        reads otherwise)."""
        return self.agrees() or bool(self.inside & self.places)


def draw_targets(repo, per_repo, seed, sites):
    kinds = set().union(*(CALLABLE_KINDS.get(language, set())
                          for language in definitions.CTAGS_LANGUAGES[repo.language]))
    found = definitions.repository_definitions(repo.path, repo.language, repo.files,
                                               repo.read_line)
    candidates = []
    for definition in found.drawn:
        if definition.kind not in kinds:
            continue
        line = repo.read_line(definition.path, definition.line) or ""
        at = whole_word(line, definition.name)
        if at is not None:
            candidates.append(Target(repo, definition, at))
    rng = random.Random(f"{seed}:{repo.name}")
    drawn = rng.sample(candidates, min(per_repo, len(candidates)))
    for target in drawn:
        target.seed, target.sites_per_definition = seed, sites
    return drawn


def whole_word(line, name):
    """The column (code points) where `name` first stands as a whole word."""
    start = 0
    while (at := line.find(name, start)) >= 0:
        before = line[at - 1] if at else " "
        after = line[at + len(name)] if at + len(name) < len(line) else " "
        if not (before.isalnum() or before in "_$") and not (after.isalnum() or after in "_$"):
            return at
        start = at + 1
    return None


def utf16_column(line, column):
    return len(line[:column].encode("utf-16-le")) // 2


def code_point_column(line, utf16):
    """The code point column of UTF-16 column `utf16` of `line`."""
    column = 0
    while column < len(line) and utf16_column(line, column) < utf16:
        column += 1
    return column


def server_places(client, target):
    d = target.definition
    client.open(d.path)
    line = target.repo.read_line(d.path, d.line) or ""
    position = {"textDocument": {"uri": client.uri(d.path)},
                "position": {"line": d.line - 1, "character": utf16_column(line, target.character)}}
    refs = client.request("textDocument/references",
                          {**position, "context": {"includeDeclaration": False}}) or []
    target.server_refs = by_line(
        (p, r["range"]["start"]["line"] + 1, r["range"]["start"]["character"]) for r in refs
        if (p := client.path(r["uri"])) is not None)
    server_definitions(client, target, refs)
    items = client.request("textDocument/prepareCallHierarchy", position) or []
    if not items:
        return
    sites = []
    for call in client.request("callHierarchy/incomingCalls", {"item": items[0]}) or []:
        path = client.path(call["from"]["uri"])
        if path is not None:
            sites += [(path, span["start"]["line"] + 1, span["start"]["character"])
                      for span in call["fromRanges"]]
    target.server_calls = by_line(sites)


def server_definitions(client, target, refs):
    """The server's definitions at up to `sites_per_definition` of its
    reference places `refs` of the target."""
    places = sorted({(p, r["range"]["start"]["line"], r["range"]["start"]["character"])
                     for r in refs if (p := client.path(r["uri"])) is not None})
    rng = random.Random(f"{target.seed}:{target.definition.path}:{target.definition.line}")
    for path, line, utf16 in rng.sample(places, min(target.sites_per_definition, len(places))):
        client.open(path)
        text = target.repo.read_line(path, line + 1) or ""
        site = Site(path, line + 1, code_point_column(text, utf16))
        found = client.request("textDocument/definition", {
            "textDocument": {"uri": client.uri(path)},
            "position": {"line": line, "character": utf16}}) or []
        for location in found if isinstance(found, list) else [found]:
            uri = location.get("targetUri", location.get("uri"))
            span = location.get("targetSelectionRange", location.get("range"))
            defined = client.path(uri) if uri else None
            if defined is None or defined not in target.repo.tracked:
                site.outside += 1
            else:
                site.inside.add((defined, span["start"]["line"] + 1))
        target.sites.append(site)


def dravik_definitions(client, target):
    for site in target.sites:
        result = client.call_tool("goToDefinition", {
            "repo": target.repo.name, "path": site.path, "line": site.line,
            "character": site.character})
        answer = answers.value(result)
        places = [(d.get("path"), d.get("line")) for d in answer.get("definitions") or []]
        site.places = set(places)
        if result.get("isError"):
            site.dravik = "none"
        elif not places:
            site.dravik = "outside"
        else:
            site.dravik = places[0]
        site.marked = answer.get("matchedBy") == "name"
        site.by_name = site.marked or str(answer.get("resolvedAs", "")).startswith("the name ")


def definition_score(targets, keep=lambda path: True):
    """Counts of goToDefinition at the places `keep` keeps."""
    sums = collections.Counter()
    for site in (s for t in targets for s in t.sites if keep(s.path)):
        kind = "inside" if site.inside else "outside" if site.outside else "nothing"
        sums[kind] += 1
        sums[kind + " agree"] += site.agrees()
        sums[kind + " same symbol"] += site.same_symbol()
        sums["by name"] += site.by_name
        sums["unmarked guess"] += site.by_name and not site.marked
    return sums


def dravik_pages(client, tool, arguments, list_key):
    """Every entry of `list_key` over all pages of the tool's answer."""
    entries, offset = [], 0
    while True:
        answer = answers.value(client.call_tool(tool, {**arguments, "offset": offset,
                                                       "limit": PAGE}))
        page = answer.get(list_key) or []
        entries.extend(page)
        following = answer.get("nextOffset")
        if not isinstance(following, int) or following <= offset or not page:
            return entries
        offset = following


def dravik_places(client, target):
    d = target.definition
    place = {"repo": target.repo.name, "path": d.path, "line": d.line,
             "character": target.character}
    refs = dravik_pages(client, "findReferences", place, "references")
    # Without the declaration, pyright leaves out the one asked about, not
    # the symbol's other ones (a property's setter, overload signatures, a
    # definition in another branch). For TypeScript all of dravik's
    # definitions are left out.
    asked = (d.path, d.line, target.character)
    target.dravik_refs = by_line(
        (r["path"], r["line"], r["character"]) for r in refs
        if (r["path"], r["line"], r["character"]) != asked
        and (target.repo.language == "python" or not r.get("isDefinition")))
    callers = dravik_pages(client, "callHierarchy",
                           {**place, "direction": "incoming", "depth": 1}, "incoming")
    target.dravik_calls = by_line(
        (site.get("path", caller.get("path")), site["line"], site["character"])
        for caller in callers for site in caller.get("sites") or [])
    dravik_definitions(client, target)


def by_line(positions):
    """(path, line) of each distinct (path, line, character), counted."""
    return collections.Counter((path, line) for path, line, _ in set(positions))


def outside_tests(counter):
    return collections.Counter({place: n for place, n in counter.items()
                                if not in_tests(place[0])})


def overlap(expected, given):
    return sum((expected & given).values())


def score(targets, keep=lambda counter: counter):
    """Recall and precision of references and call sites over `targets`,
    of the places `keep` keeps."""
    sums = collections.Counter()
    for t in targets:
        server, given = keep(t.server_refs), keep(t.dravik_refs)
        sums["refs common"] += overlap(server, given)
        sums["refs server"] += sum(server.values())
        sums["refs dravik"] += sum(given.values())
        if t.server_calls is None:
            sums["no item"] += 1
            continue
        server, given = keep(t.server_calls), keep(t.dravik_calls)
        sums["calls common"] += overlap(server, given)
        sums["calls server"] += sum(server.values())
        sums["calls dravik"] += sum(given.values())

    def share(part, whole):
        return sums[part] / sums[whole] if sums[whole] else 1.0

    return sums, {"references recall": share("refs common", "refs server"),
                  "references precision": share("refs common", "refs dravik"),
                  "call sites recall": share("calls common", "calls server"),
                  "call sites precision": share("calls common", "calls dravik")}


def print_definitions(targets):
    print("\ngoToDefinition at the server's reference places")
    print(f"  {'language':10} {'places':8} {'in repo':>7} {'agree':>7} {'symbol':>7} {'outside':>7}"
          f" {'agree':>7} {'nothing':>7} {'agree':>7} {'by name':>7} {'unmarked':>8}")
    for language in ("python", "typescript"):
        for places, keep in (("all", lambda path: True), ("no tests", lambda p: not in_tests(p))):
            chosen = [t for t in targets if t.repo.language == language]
            if not chosen:
                continue
            sums = definition_score(chosen, keep)

            def share(kind, how="agree"):
                return sums[f"{kind} {how}"] / sums[kind] if sums[kind] else 1.0

            state = "met" if share("inside") >= DEFINITION_GOAL else "MISSED"
            print(f"  {language:10} {places:8} {sums['inside']:7} {share('inside'):7.3f}"
                  f" {share('inside', 'same symbol'):7.3f}"
                  f" {sums['outside']:7} {share('outside'):7.3f} {sums['nothing']:7}"
                  f" {share('nothing'):7.3f} {sums['by name']:7} {sums['unmarked guess']:8}"
                  f"  {state}")
    print(f"  goals: first place among the server's definitions in the repository (agree) >="
          f" {DEFINITION_GOAL}; no answer by name alone that does not say so (unmarked 0);"
          f" symbol: the server's definition among dravik's, first or not")


def write_details(path, targets):
    def listed(counter):
        return " ".join(f"{p}:{line}" + (f"x{n}" if n > 1 else "")
                        for (p, line), n in sorted(counter.items()))

    with open(path, "w") as out:
        out.write("repo\tdefinition\tplace\trefs server\trefs dravik\trefs missed\trefs extra"
                  "\tcalls server\tcalls dravik\tcalls missed\tcalls extra\tdefinitions at"
                  " places\n")
        for t in targets:
            d = t.definition
            sites = " ".join(
                f"{s.path}:{s.line}:{s.character}->"
                + (":".join(map(str, s.dravik)) if isinstance(s.dravik, tuple) else str(s.dravik))
                + ("(name,marked)" if s.marked else "(name)" if s.by_name else "")
                + ("" if s.agrees() else "!server:" + ",".join(
                    f"{p}:{line}" for p, line in sorted(s.inside)) + f"+{s.outside}out")
                for s in t.sites)
            calls = ["-"] * 4
            if t.server_calls is not None:
                calls = [sum(t.server_calls.values()), sum(t.dravik_calls.values()),
                         listed(t.server_calls - t.dravik_calls),
                         listed(t.dravik_calls - t.server_calls)]
            out.write("\t".join(map(str, [
                t.repo.name, d.name, f"{d.path}:{d.line}:{t.character}",
                sum(t.server_refs.values()), sum(t.dravik_refs.values()),
                listed(t.server_refs - t.dravik_refs), listed(t.dravik_refs - t.server_refs),
                *calls, sites])) + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--dravik", default="dravik", help="the dravik under test")
    parser.add_argument("--cache", default=os.environ.get(
        "DRAVIK_BENCH_CACHE", str(Path.home() / ".cache/dravik-bench")),
        help="where the corpus and the servers go (default: %(default)s)")
    parser.add_argument("--data", help="a data root to keep and reuse (default: a scratch one)")
    parser.add_argument("--per-repo", type=int, default=40,
                        help="definitions asked about per repository (default: %(default)s)")
    parser.add_argument("--sites-per-definition", type=int, default=5,
                        help="places goToDefinition is asked at per definition (default: "
                        "%(default)s)")
    parser.add_argument("--seed", default="server_comparison", help="the sample's seed")
    parser.add_argument("--repos", default=",".join(REPOS),
                        help="repositories of the corpus (default: %(default)s)")
    parser.add_argument("--details", help="write every definition's places to this TSV file")
    args = parser.parse_args()

    env = dict(os.environ)
    env["PATH"] = str(Path.home() / ".local/bin") + os.pathsep + env.get("PATH", "")
    os.environ["PATH"] = env["PATH"]
    dravik = shutil.which(args.dravik) or sys.exit(f"server_comparison: no {args.dravik}")
    cache = Path(args.cache)
    modules = install_servers(cache)
    names = args.repos.split(",")
    listed = subprocess.run([str(HERE / "corpus.sh"), str(cache), *names], capture_output=True,
                            text=True)
    if listed.returncode != 0:
        sys.exit(f"server_comparison: fetching the corpus failed:\n{listed.stderr}")
    repos = [Repo(*line.split(" ", 2)) for line in listed.stdout.splitlines()]
    repos = [repo for repo in repos if repo.language in ("python", "typescript")]

    scratch = None if args.data else tempfile.mkdtemp(prefix="server_comparison.")
    env["DRAVIK_HOME"] = args.data or os.path.join(scratch, "data")
    env["DRAVIK_ZOEKT_PORT"] = str(free_port())
    targets = []
    client = None
    try:
        for repo in repos:
            index(dravik, repo, env, semantic=False)
        client = McpClient(dravik, env)
        for repo in repos:
            drawn = draw_targets(repo, args.per_repo, args.seed, args.sites_per_definition)
            progress(f"{repo.name}: asking the server and dravik about {len(drawn)} definitions")
            server = server_for(repo, modules)
            try:
                for target in drawn:
                    try:
                        server_places(server, target)
                    except LspError as failure:
                        progress(f"{repo.name}: {target.definition.name}: {failure}")
                        continue
                    dravik_places(client, target)
                    targets.append(target)
            finally:
                server.close()
    finally:
        if client:
            client.close()
        if scratch:
            shutil.rmtree(scratch, ignore_errors=True)

    print(f"dravik: {dravik}")
    print(f"servers: {modules}")
    print(f"\n  {'language':10} {'places':8} {'repos':>5} {'defs':>5} {'no item':>7}"
          + "".join(f" {name:>21}" for name in GOALS))
    for language, places in [(language, places) for language in ("python", "typescript")
                             for places in ("all", "no tests")]:
        chosen = [t for t in targets if t.repo.language == language]
        if not chosen:
            continue
        sums, figures = score(chosen, outside_tests if places == "no tests" else lambda c: c)
        row = "".join(
            f" {figures[name]:14.3f} {'met' if figures[name] >= goal else 'MISSED':>6}"
            for name, goal in GOALS.items())
        print(f"  {language:10} {places:8} {len({t.repo.name for t in chosen}):5} {len(chosen):5}"
              f" {sums['no item']:7}{row}")
        print(f"  {'':10} places: references server {sums['refs server']}, dravik"
              f" {sums['refs dravik']}, both {sums['refs common']}; call sites server"
              f" {sums['calls server']}, dravik {sums['calls dravik']}, both"
              f" {sums['calls common']}")
    print("  goals: " + ", ".join(f"{name} >= {goal}" for name, goal in GOALS.items()))
    print_definitions(targets)
    if args.details:
        write_details(args.details, targets)


if __name__ == "__main__":
    main()
