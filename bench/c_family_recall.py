#!/usr/bin/env python3
"""Recall of the C and C++ declaration rules against universal-ctags.

    bench/c_family_recall.py REPO [REPO...]
    bench/c_family_recall.py --db SNAPSHOT.db REPO

REPO is a git work tree. Without --db each one is indexed first with the
`dravik` found on PATH (`dravik index REPO --no-scip --no-semantic`, into a
scratch DRAVIK_HOME unless one is set), and the live snapshot named by the
repository's "current" pointer is read. With --db the given snapshot is read.

How it counts (so the figures can be reproduced):
- Files: the tracked files whose syntax_files row has the language "c" or
  "cpp". ctags reads the same files with the same language: each file goes
  to ctags' C or C++ parser as the snapshot extracted it (a ".h" header is
  C or C++ by dravik's own choice).
- Reference: universal-ctags (ctags-universal or universal-ctags on PATH,
  or $CTAGS) run as `--output-format=json --fields=+n+K` with the
  kinds function, prototype, class, struct, union, enum, typedef and
  namespace (`--kinds-C=fpstug --kinds-C++=cfnpstug`). Anonymous types
  (names starting with "__anon") are left out; data members, variables,
  enumerators, macros and namespace aliases are never asked for.
- ctags misreads: a tag whose name is followed on its line by a
  parenthesised lone identifier and then "(" is ctags naming the return type
  of `API_MACRO Type (name) (params)`; such tags are counted apart and left
  out of both the tag count and the recall (the "ctags misread" column).
- ctags kind -> dravik kind: function, prototype -> METHOD; class, struct,
  union, enum, typedef -> TYPE; namespace -> NAMESPACE.
- Match: a ctags tag is recalled when a syntax_symbols row has the same
  file_path, selection_start_line + 1 == the tag's line, and the same name
  once blanks are removed and only the text after the last "::" is kept
  (ctags writes "operator ==" and names a class defined as A::B "B").
  The kind is not part of the match; rows whose kind differs from the
  mapped one are counted separately as kind mismatches.
- False rows (in the snapshot alone, whatever ctags says):
  macro-named type: a TYPE row whose name is followed in the source by
    blanks, an identifier other than "final" and then "{", ":" (not "::")
    or "final", as in `class EXPORT_MACRO Name {`;
  type use: a TYPE row whose declaration text starts with struct, union,
    enum or class, holds no "{", and is not a forward declaration standing
    alone (followed by ";") at file scope (no parent) or, in C++, in a
    namespace or class (a parent that is no METHOD);
  keyword name: a row named after a C or C++ keyword or primitive type.
"""
import argparse
import collections
import json
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile

CTAGS_KINDS = {
    "function": "METHOD",
    "prototype": "METHOD",
    "class": "TYPE",
    "struct": "TYPE",
    "union": "TYPE",
    "enum": "TYPE",
    "typedef": "TYPE",
    "namespace": "NAMESPACE",
}

KEYWORDS = set(
    """alignas alignof asm auto bool break case catch char char8_t char16_t char32_t class
    const consteval constexpr constinit const_cast continue decltype default delete do double
    dynamic_cast else enum explicit export extern false float for friend goto if inline int
    long mutable namespace new noexcept nullptr operator private protected public register
    reinterpret_cast restrict return short signed sizeof static static_assert static_cast
    struct switch template this thread_local throw true try typedef typeid typename union
    unsigned using virtual void volatile wchar_t while _Alignas _Alignof _Atomic _Bool
    _Complex _Generic _Imaginary _Noreturn _Static_assert _Thread_local""".split()
)

CTAGS_MISREAD = re.compile(r"\s*\(\s*[A-Za-z_]\w*\s*\)\s*\(")
MACRO_FOLLOWER = re.compile(rb"[ \t]+(?!final\b)[A-Za-z_]\w*\s*(\{|:(?!:)|final\b)")


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, capture_output=True, text=True, **kw).stdout


def index(repo, home):
    env = dict(os.environ, DRAVIK_HOME=home)
    run(["dravik", "index", repo, "--no-scip", "--no-semantic"], env=env)
    pointers = [
        os.path.join(d, "current")
        for d, _, files in os.walk(home)
        if "current" in files
        and os.path.basename(os.path.dirname(d)) == os.path.basename(os.path.abspath(repo))
    ]
    if len(pointers) != 1:
        sys.exit(f"cannot find the snapshot of {repo} under {home}")
    with open(pointers[0]) as f:
        return os.path.join(os.path.dirname(pointers[0]), f.read().strip())


def ctags_program():
    program = os.environ.get("CTAGS") or shutil.which("ctags-universal") or shutil.which(
        "universal-ctags")
    if not program:
        sys.exit("universal-ctags not found: set CTAGS or put ctags-universal on PATH")
    return program


def ctags_tags(repo, files):
    """The reference tags of `files`, a map from path to "c" or "cpp"."""
    out = ""
    for language, ctags_language in (("c", "C"), ("cpp", "C++")):
        paths = sorted(p for p, lang in files.items() if lang == language)
        if not paths:
            continue
        with tempfile.NamedTemporaryFile("w", suffix=".list", delete=False) as listing:
            listing.write("\n".join(paths) + "\n")
        out += run(
            [ctags_program(), "--output-format=json", "--fields=+n+K", "--kinds-C=fpstug",
             "--kinds-C++=cfnpstug", f"--language-force={ctags_language}", "-o", "-",
             "-L", listing.name],
            cwd=repo,
        )
        os.unlink(listing.name)
    tags = []
    for line in out.splitlines():
        tag = json.loads(line)
        if tag.get("_type") != "tag" or tag["kind"] not in CTAGS_KINDS:
            continue
        if tag["name"].startswith("__anon"):
            continue
        tags.append(tag)
    return tags


def leaf(name):
    return re.sub(r"\s+", "", name).split("::")[-1]


def false_rows(repo, rows, kinds):
    counts = collections.Counter()
    examples = collections.defaultdict(list)
    sources = {}
    for row in rows:
        path, name, kind, parent, d0, d1, s1, language = row
        if path not in sources:
            with open(os.path.join(repo, path), "rb") as f:
                sources[path] = f.read()
        src = sources[path]
        reasons = []
        if name in KEYWORDS:
            reasons.append("keyword name")
        if kind == "TYPE":
            if MACRO_FOLLOWER.match(src, s1):
                reasons.append("macro-named type")
            text = src[d0:d1]
            if re.match(rb"(struct|union|enum|class)\b", text) and b"{" not in text:
                in_scope = parent is None or (language == "cpp" and kinds[parent] != "METHOD")
                if not (in_scope and src[d1:].lstrip().startswith(b";")):
                    reasons.append("type use")
        for reason in reasons:
            counts[(reason, language)] += 1
            if len(examples[reason]) < 5:
                line = src[:s1].count(b"\n") + 1
                examples[reason].append(f"{path}:{line} {name}")
    return counts, examples


def measure(repo, db):
    con = sqlite3.connect(f"file:{db}?mode=ro", uri=True)
    files = dict(con.execute(
        "SELECT file_path, language FROM syntax_files WHERE language IN ('c', 'cpp')"))
    rows = con.execute(
        "SELECT s.file_path, s.name, s.kind, s.parent_symbol, s.declaration_start_byte,"
        " s.declaration_end_byte, s.selection_end_byte, f.language FROM syntax_symbols s"
        " JOIN syntax_files f USING (file_path) WHERE f.language IN ('c', 'cpp')").fetchall()
    ours = collections.defaultdict(list)
    for path, name, kind, line in con.execute(
            "SELECT s.file_path, s.name, s.kind, s.selection_start_line + 1 FROM syntax_symbols s"
            " JOIN syntax_files f USING (file_path) WHERE f.language IN ('c', 'cpp')"):
        ours[(path, line, leaf(name))].append(kind)
    tags = ctags_tags(repo, files)

    per_kind = collections.defaultdict(lambda: [0, 0])
    mismatched = collections.Counter()
    misread = collections.Counter()
    missed = collections.defaultdict(list)
    lines = {}
    for tag in tags:
        if tag["path"] not in lines:
            with open(os.path.join(repo, tag["path"]), encoding="utf-8", errors="replace") as f:
                lines[tag["path"]] = f.read().split("\n")
        text = lines[tag["path"]][tag["line"] - 1]
        after = text.find(tag["name"])
        if after >= 0 and CTAGS_MISREAD.match(text, after + len(tag["name"])):
            misread[tag["kind"]] += 1
            continue
        key = (tag["path"], tag["line"], leaf(tag["name"]))
        entry = per_kind[tag["kind"]]
        entry[1] += 1
        if key in ours:
            entry[0] += 1
            if CTAGS_KINDS[tag["kind"]] not in ours[key]:
                mismatched[tag["kind"]] += 1
        else:
            missed[tag["kind"]].append(f'{tag["path"]}:{tag["line"]} {tag["name"]}')

    name = os.path.basename(os.path.abspath(repo))
    in_cpp = sum(1 for lang in files.values() if lang == "cpp")
    print(f"## {name}: {len(files) - in_cpp} C and {in_cpp} C++ files, {len(rows)} rows,"
          f" snapshot {db}")
    print("| ctags kind | ctags tags | ctags misread | recalled | recall | kind differs |")
    print("|---|---:|---:|---:|---:|---:|")
    found = total = 0
    for kind in sorted(per_kind):
        hit, all_ = per_kind[kind]
        found += hit
        total += all_
        print(f"| {kind} | {all_} | {misread[kind]} | {hit} | {100.0 * hit / all_:.1f}% |"
              f" {mismatched[kind]} |")
    if total:
        print(f"| all | {total} | {sum(misread.values())} | {found} |"
              f" {100.0 * found / total:.1f}% | {sum(mismatched.values())} |")
    kinds = dict(con.execute("SELECT symbol, kind FROM syntax_symbols"))
    counts, examples = false_rows(repo, rows, kinds)
    print("\n| false rows | c | cpp |")
    print("|---|---:|---:|")
    for reason in ("macro-named type", "type use", "keyword name"):
        print(f"| {reason} | {counts[(reason, 'c')]} | {counts[(reason, 'cpp')]} |")
    return missed, examples


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("repos", nargs="+")
    parser.add_argument("--db", help="read this snapshot instead of indexing (one REPO only)")
    parser.add_argument("--show", type=int, default=0, help="list up to N misses per kind")
    args = parser.parse_args()
    if args.db and len(args.repos) != 1:
        parser.error("--db takes exactly one REPO")
    scratch = None if os.environ.get("DRAVIK_HOME") or args.db else tempfile.mkdtemp(
        prefix="c-family-recall-")
    home = os.environ.get("DRAVIK_HOME") or scratch
    for repo in args.repos:
        db = args.db or index(repo, home)
        missed, examples = measure(repo, db)
        if args.show:
            for kind, misses in sorted(missed.items()):
                print(f"\nmissed {kind} ({len(misses)}):")
                print("\n".join("  " + m for m in misses[: args.show]))
            for reason, lines in sorted(examples.items()):
                print(f"\n{reason}, e.g.:")
                print("\n".join("  " + m for m in lines))
        print()
    if scratch:
        shutil.rmtree(scratch)


if __name__ == "__main__":
    main()
