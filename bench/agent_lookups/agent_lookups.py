#!/usr/bin/env python3
"""What an agent's first call gets, on sources nobody here wrote: whether
goToDefinition finds a definition by the name an agent types, and how large
the answers of the ten tools are.

    bench/agent_lookups/agent_lookups.py [--dravik PATH] [--cache DIR] [--data DIR]
        [--per-class N] [--seed S] [--details FILE] [--repos A,B]

(`cmake --build build --target agent_lookups` runs it with the dravik of that
build tree.)

1. Corpus: corpus.sh fetches pinned source packages (Python, TypeScript, Go,
   Rust, C, C++) into CACHE/repos, each a git repository of one commit
   (CACHE: --cache, else $DRAVIK_BENCH_CACHE, else ~/.cache/dravik-bench).
2. Index: the dravik under test (--dravik; default `dravik` on PATH) indexes
   every repository into a scratch data root, removed at the end, or into
   --data DIR, which is kept: a later run with the same DIR indexes only the
   repositories not yet published there (start with a fresh DIR when what an
   index holds has changed). SCIP runs where dravik has an indexer for the
   language; the largest repository (most tracked files) also gets a
   semantic table when the small test model is in
   $DRAVIK_DEPS_DIR/test-models/hub.
3. Sample: per repository, up to --per-class definitions (default 30) of
   each class drawn with a fixed seed from universal-ctags' tags: bare names
   with one definition, bare names with 2-6 definitions, qualified names
   (definitions.py says which tags count and how names are spelt); and
   every package-level name of the Python, TypeScript and JavaScript
   repositories, a name a package's __init__.py imports or the module that
   its package.json names exports, spelt "package.Name", and up to
   --per-class members of their classes and of Go structs, spelt
   "package.Class.member" (package_names.py).
4. Score: each name goes to goToDefinition through `dravik mcp` on standard
   I/O, as an agent's client sends it. A place (answers.py) is the
   definition when it is in the definition's file, on a line from the one
   above ctags' line (a decorator or attribute) to the definition's end
   line (ctags' end, or the line before the next tag of the file where
   ctags gives none), and not in a definition of the same name nested in
   it (a constructor in its class). Right first: an answer that is no error, whose first
   place is the definition; in the first five: one of the first five places
   of any answer (an ambiguity error counts when its candidates carry
   places). Reported per language and class, with the share of error and of
   ambiguous answers.
5. Sizes: on the largest repository, each tool with its default arguments,
   for the sampled names and the 20 names written most often there (of
   four characters or more, defined outside tests: the central ones, whose
   answers are largest): goToDefinition,
   findReferences, callHierarchy, typeHierarchy and blastRadius for the
   name, searchCode and semanticSearch (when there is a semantic table) for
   the bare name, documentSymbols for each of their files; getIndexStatus
   without arguments and for each repository; indexRepo once (its answer
   does not depend on the repository: it re-indexes the smallest, and the
   bench waits for that run). A size is the characters of the answer's
   text items, what a client hands the agent's model.

Needs on PATH ($HOME/.local/bin is put first): git, pip, npm, go and cargo
for the corpus; universal-ctags; the zoekt programs, scip-python and
scip-typescript for the index.
"""
import argparse
import collections
import os
import random
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import answers  # noqa: E402
import definitions  # noqa: E402
import package_names  # noqa: E402
from mcp_client import McpClient  # noqa: E402

HERE = Path(__file__).resolve().parent
CLASSES = ("unique", "several", "qualified", "package", "member")
TOOLS = ("documentSymbols", "goToDefinition", "findReferences", "callHierarchy",
         "typeHierarchy", "getIndexStatus", "searchCode", "semanticSearch", "blastRadius",
         "indexRepo")
TEST_MODEL = "sentence-transformers/all-MiniLM-L6-v2"
GOALS = {"unique": ("right first", 98.0), "qualified": ("right first", 99.0),
         "several": ("in first five", 97.0), "package": ("right first", 97.0),
         "member": ("right first", 97.0)}
SIZE_GOAL = 25000
MOST_MENTIONED = 20
WORD = re.compile(r"[A-Za-z_$][\w$]*")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def percentile(values, p):
    ordered = sorted(values)
    return ordered[int(p * (len(ordered) - 1) + 0.5)]


def progress(text):
    print(f"agent_lookups: {text}", file=sys.stderr, flush=True)


def percent(part, whole):
    return 100.0 * part / whole if whole else 0.0


class Repo:
    def __init__(self, name, language, path):
        self.name, self.language, self.path = name, language, Path(path)
        self.files = subprocess.run(["git", "ls-files"], cwd=path, capture_output=True,
                                    text=True, check=True).stdout.splitlines()
        self.tracked = set(self.files)
        self.lines = {}
        self.index_seconds = None
        self.scip_state = "?"
        self.definitions = None
        self.lookups = []
        self.package_lookups = []

    def read_line(self, path, line):
        if path not in self.lines:
            text = (self.path / path).read_text(encoding="utf-8", errors="replace")
            self.lines[path] = text.splitlines()
        lines = self.lines[path]
        return lines[line - 1] if 0 < line <= len(lines) else None


def fetch_corpus(cache, names=()):
    listed = subprocess.run([str(HERE / "corpus.sh"), str(cache), *names], capture_output=True,
                            text=True)
    if listed.returncode != 0:
        sys.exit(f"agent_lookups: fetching the corpus failed:\n{listed.stderr}")
    return [Repo(*line.split(" ", 2)) for line in listed.stdout.splitlines()]


def index(dravik, repo, env, semantic):
    published = subprocess.run([dravik, "status", repo.name], env=env, capture_output=True)
    if published.returncode == 0:
        return
    progress(f"indexing {repo.name} ({len(repo.files)} files"
             + (", with a semantic table)" if semantic else ")"))
    start = time.monotonic()
    done = subprocess.run([dravik, "index", str(repo.path), "--slug", repo.name,
                           "--semantic" if semantic else "--no-semantic"],
                          env=env, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"agent_lookups: dravik index {repo.name} failed:\n{done.stderr}")
    repo.index_seconds = time.monotonic() - start


def score(client, lookup):
    result = client.call_tool("goToDefinition", {"repo": lookup.repo, "symbol": lookup.query})
    outcome = answers.outcome(result)
    places = answers.places(answers.value(result))
    rank = next((i + 1 for i, p in enumerate(places) if lookup.is_definition(p)), 0)
    return {"outcome": outcome, "rank": rank, "first": places[0] if places else None,
            "size": answers.size(result), "message": answers.message(result)}


def wait_for_run(pid, limit=1800):
    """Waits until process `pid` has ended (or is a zombie), at most `limit` s."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        try:
            state = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
        except (FileNotFoundError, IndexError):
            return
        if state in ("Z", "X"):
            return
        time.sleep(1)
    print(f"agent_lookups: index run {pid} still going after {limit} s", file=sys.stderr)


def in_tests(path):
    parts = path.lower().split("/")
    name = parts[-1]
    return (any(part in ("test", "tests", "testing") for part in parts[:-1])
            or name.startswith("test_") or "_test." in name or ".test." in name)


def most_mentioned(repo, count):
    """The `count` definitions of `repo` outside its tests whose names (of
    four characters or more) are written most often in its files, one per
    name: the central names, whose answers are largest."""
    words = collections.Counter()
    for path in repo.files:
        try:
            text = (repo.path / path).read_text(encoding="utf-8", errors="replace")
        except (IsADirectoryError, FileNotFoundError):
            continue
        words.update(WORD.findall(text))
    first = {}
    for definition in repo.definitions.drawn:
        if len(definition.name) >= 4 and not in_tests(definition.path):
            first.setdefault(definition.name, definition)
    ranked = sorted(first.values(), key=lambda d: (-words[d.name], d.name))
    return ranked[:count]


def measure_sizes(client, largest, repos, semantic):
    sizes = collections.defaultdict(list)
    errors = collections.Counter()

    def call(tool, arguments):
        result = client.call_tool(tool, arguments)
        sizes[tool].append(answers.size(result))
        if result.get("isError"):
            errors[tool] += 1
        return result

    asked = [(lookup.query, lookup.definition) for lookup in largest.lookups]
    asked += [(d.name, d) for d in most_mentioned(largest, MOST_MENTIONED)]
    for query, definition in asked:
        symbol = {"repo": largest.name, "symbol": query}
        for tool in ("goToDefinition", "findReferences", "callHierarchy", "typeHierarchy"):
            call(tool, symbol)
        call("blastRadius", {"repo": largest.name, "symbol_or_package": query})
        call("searchCode", {"repo": largest.name, "query": definition.name})
        if semantic:
            words = definition.name.replace("_", " ")
            call("semanticSearch", {"repo": largest.name, "query": words})
    for path in sorted({definition.path for _, definition in asked}):
        call("documentSymbols", {"repo": largest.name, "path": path})
    call("getIndexStatus", {})
    for repo in repos:
        status = answers.value(call("getIndexStatus", {"repo": repo.name}))
        repo.scip_state = status.get("scipState", "?")
    smallest = min(repos, key=lambda r: len(r.files))
    started = answers.value(call("indexRepo", {"repo_path": str(smallest.path)}))
    if isinstance(started.get("pid"), int):
        wait_for_run(started["pid"])
    return sizes, errors


def print_corpus(repos, largest):
    print("corpus")
    print(f"  {'repository':13} {'language':10} {'files':>6} {'definitions':>11} {'misread':>7}"
          f" {'sampled':>7} {'package':>7} {'SCIP':>11} {'index s':>8}")
    for repo in repos:
        seconds = f"{repo.index_seconds:.0f}" if repo.index_seconds is not None else "kept"
        mark = " (largest)" if repo is largest else ""
        found = repo.definitions
        print(f"  {repo.name:13} {repo.language:10} {len(repo.files):6} {len(found.drawn):11}"
              f" {sum(found.misreads.values()):7} {len(repo.lookups):7}"
              f" {len(repo.package_lookups):7} {repo.scip_state:>11}"
              f" {seconds:>8}{mark}")


def print_lookups(results):
    print("\ngoToDefinition by name (% of lookups)")
    print(f"  {'language':10} {'class':9} {'n':>4} {'right first':>11} {'in first 5':>10}"
          f" {'error':>6} {'ambiguous':>9}")
    groups = collections.defaultdict(list)
    for lookup, outcome in results:
        groups[(lookup.language, lookup.kind)].append(outcome)
        groups[("all", lookup.kind)].append(outcome)
    languages = sorted({language for language, _ in groups if language != "all"}) + ["all"]
    totals = {}
    for language in languages:
        for kind in CLASSES:
            outcomes = groups.get((language, kind))
            if not outcomes:
                continue
            n = len(outcomes)
            right = sum(o["rank"] == 1 and o["outcome"] == "answer" for o in outcomes)
            row = {"right first": percent(right, n),
                   "in first five": percent(sum(1 <= o["rank"] <= 5 for o in outcomes), n),
                   "error": percent(sum(o["outcome"] == "error" for o in outcomes), n),
                   "ambiguous": percent(sum(o["outcome"] == "ambiguous" for o in outcomes), n)}
            if language == "all":
                totals[kind] = (n, row)
            print(f"  {language:10} {kind:9} {n:4} {row['right first']:10.1f}%"
                  f" {row['in first five']:9.1f}% {row['error']:5.1f}% {row['ambiguous']:8.1f}%")
    return totals


def print_sizes(largest, sizes, errors):
    print(f"\nanswer size on {largest.name} (characters, default arguments)")
    print(f"  {'tool':16} {'calls':>5} {'p50':>7} {'p95':>7} {'max':>7} {'errors':>6}")
    worst = None
    for tool in TOOLS:
        values = sizes.get(tool)
        if not values:
            print(f"  {tool:16} {'-':>5}   (not available)")
            continue
        p95 = percentile(values, 0.95)
        if worst is None or p95 > worst[1]:
            worst = (tool, p95)
        print(f"  {tool:16} {len(values):5} {percentile(values, 0.5):7} {p95:7}"
              f" {max(values):7} {errors[tool]:6}")
    return worst


def print_goals(totals, worst):
    print("\ngoals")
    names = {"unique": "one-definition names", "qualified": "qualified names",
             "several": "2-6-definition names", "package": "package-level names",
             "member": "package.Class.member names"}
    for kind in ("unique", "qualified", "several", "package", "member"):
        measure, goal = GOALS[kind]
        n, row = totals.get(kind, (0, {}))
        figure = row.get(measure, 0.0)
        state = "met" if n and figure >= goal else "missed"
        print(f"  {names[kind] + ' ' + measure:40} {figure:6.1f}%  goal >= {goal:.0f}%"
              f"  {state}  (n={n})")
    if worst:
        state = "met" if worst[1] <= SIZE_GOAL else "missed"
        print(f"  {'p95 answer size, largest of the tools':40} {worst[1]:7}  goal <= {SIZE_GOAL}"
              f"  {state}  ({worst[0]})")


def write_details(path, results):
    with open(path, "w") as out:
        out.write("repo\tlanguage\tclass\tquery\tdefinitions\texpected\toutcome\trank\tfirst\tsize"
                  "\tmessage\n")
        for lookup, o in results:
            d = lookup.definition
            expected = f"{d.path}:{d.line}" + (f"-{d.end}" if d.end else "")
            first = f"{o['first'][0]}:{o['first'][1]}" if o["first"] else "-"
            note = o["message"].splitlines()[0][:200] if o["outcome"] != "answer" else ""
            out.write(f"{lookup.repo}\t{lookup.language}\t{lookup.kind}\t{lookup.query}"
                      f"\t{lookup.definitions}\t{expected}\t{o['outcome']}\t{o['rank'] or '-'}"
                      f"\t{first}\t{o['size']}\t{note}\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--dravik", default="dravik", help="the dravik under test")
    parser.add_argument("--cache", default=os.environ.get(
        "DRAVIK_BENCH_CACHE", str(Path.home() / ".cache/dravik-bench")),
        help="where the corpus is fetched to (default: %(default)s)")
    parser.add_argument("--data", help="a data root to keep and reuse (default: a scratch one)")
    parser.add_argument("--per-class", type=int, default=30,
                        help="lookups of each class per repository (default: %(default)s)")
    parser.add_argument("--seed", default="agent_lookups", help="the sample's seed")
    parser.add_argument("--details", help="write every lookup and its answer to this TSV file")
    parser.add_argument("--repos", help="only these repositories of the corpus (comma-separated)")
    args = parser.parse_args()

    env = dict(os.environ)
    env["PATH"] = str(Path.home() / ".local/bin") + os.pathsep + env.get("PATH", "")
    os.environ["PATH"] = env["PATH"]
    dravik = shutil.which(args.dravik) or sys.exit(f"agent_lookups: no {args.dravik}")

    progress(f"fetching the corpus into {args.cache}")
    repos = fetch_corpus(Path(args.cache), args.repos.split(",") if args.repos else ())
    largest = max(repos, key=lambda r: len(r.files))
    for repo in repos:
        repo.definitions = definitions.repository_definitions(
            repo.path, repo.language, repo.files, repo.read_line)
        repo.lookups = definitions.draw_lookups(repo.name, repo.language, repo.definitions,
                                                args.per_class, args.seed)
        found = repo.definitions
        names = package_names.package_names(repo.path, repo.language, repo.files,
                                            found.drawn + found.values)
        repo.package_lookups = [
            definitions.Lookup(repo.name, repo.language, "package", query, definition,
                               alternatives=others)
            for query, definition, others in names]
        members = sorted(package_names.member_names(
            repo.path, repo.language, repo.files, found.drawn + found.fields + found.lost, names),
            key=lambda member: member[0])
        rng = random.Random(f"{args.seed}:{repo.name}:member")
        repo.package_lookups += [
            definitions.Lookup(repo.name, repo.language, "member", query, definition,
                               alternatives=others)
            for query, definition, others in rng.sample(members, min(args.per_class, len(members)))]

    scratch = None if args.data else tempfile.mkdtemp(prefix="agent_lookups.")
    env["DRAVIK_HOME"] = args.data or os.path.join(scratch, "data")
    env["DRAVIK_ZOEKT_PORT"] = str(free_port())
    hub = Path(os.environ.get("DRAVIK_DEPS_DIR", Path.home() / ".cache/dravik-deps")) \
        / "test-models/hub"
    semantic = (hub / ("models--" + TEST_MODEL.replace("/", "--"))).is_dir()
    if semantic:
        env.update({"DRAVIK_EMBEDDING_MODEL": TEST_MODEL, "HF_HUB_CACHE": str(hub),
                    "HF_HUB_OFFLINE": "1"})
    client = None
    try:
        for repo in repos:
            index(dravik, repo, env, semantic and repo is largest)
        client = McpClient(dravik, env)
        results = []
        asked = sum(len(r.lookups) + len(r.package_lookups) for r in repos)
        progress(f"asking goToDefinition for {asked} names")
        for repo in repos:
            for lookup in repo.lookups + repo.package_lookups:
                results.append((lookup, score(client, lookup)))
        progress(f"measuring the answers of every tool on {largest.name}")
        sizes, errors = measure_sizes(client, largest, repos, semantic)
    finally:
        if client:
            client.close()
        if scratch:
            shutil.rmtree(scratch, ignore_errors=True)

    print(f"dravik: {dravik}")
    print_corpus(repos, largest)
    totals = print_lookups(results)
    worst = print_sizes(largest, sizes, errors)
    print_goals(totals, worst)
    if args.details:
        write_details(args.details, results)


if __name__ == "__main__":
    main()
