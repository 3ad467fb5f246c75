"""The definitions of a repository as universal-ctags reads them, and the
lookups drawn from them.

A definition is a ctags tag of a declaration kind (DECLARATION_KINDS) in a
git-tracked file of the repository's language family. Tags ctags misreads
are left out, by these rules only:
  1. the name is no identifier (anonymous "__anon..." scopes and types,
     operators, "<lambda>"-like names);
  2. the name does not stand as a whole word on the tag's own line (ctags
     pointing at another line than the declaration's);
  3. C and C++: `API_MACRO Type (name) (params)`, a function, read as a
     function named after its return type (the name is followed on its
     line by a parenthesised lone identifier and then "(") or as a
     variable (its name stands in parentheses before a "(");
  4. C and C++: the name is a keyword or a primitive type;
  5. TypeScript: an `alias` its line does not declare (`type Name =` or
     `type Name<`): an import or export specifier (`import { type Name }`)
     or a name in an expression (`x instanceof Name`);
  6. TypeScript: a class of which ctags reads no member (it loses the body
     of a class whose type parameters have defaults): the methods of its
     body (lines that start with a name, then "(" or "<") are counted as
     definitions of their names but never drawn.
Go struct fields are kept apart (Definitions.fields) for the package
spellings of package_names.py. Top-level constants and variables are
counted as definitions of their
names too (a TypeScript interface and the constant of the same name, a
Python class and an alias of it), and so are TypeScript properties of
classes and interfaces (a getter in one version of a class, a property of
the same name in another), but never drawn.

Where ctags gives no end line (TypeScript, Rust), a definition runs to the
line before the next tag of its file.

Lookups come in three classes:
  unique     a bare name with exactly one definition in the repository;
  several    a bare name with 2 to 6 definitions; the intended one is the
             drawn tag;
  qualified  a name with its scope as an agent types it (qualified_spelling),
             whose spelling matches exactly one definition; none in C.
"""
import collections
import json
import random
import re
import subprocess
from dataclasses import dataclass, field
from typing import Optional

# dravik's repository language -> the ctags languages of its files (C headers
# may be read by either C parser, so both C languages count for both).
CTAGS_LANGUAGES = {
    "python": {"Python"},
    "typescript": {"TypeScript"},
    "javascript": {"JavaScript"},
    "go": {"Go"},
    "rust": {"Rust"},
    "c": {"C", "C++"},
    "cpp": {"C", "C++"},
}

# ctags kinds that declare a function, method or type, per ctags language.
DECLARATION_KINDS = {
    "Python": {"class", "function", "member"},
    "TypeScript": {"class", "interface", "function", "method", "enum", "alias"},
    "JavaScript": {"class", "function", "method"},
    "Go": {"func", "struct", "type", "interface"},
    "Rust": {"function", "method", "struct", "enum", "interface", "typedef"},
    "C": {"function", "struct", "union", "enum", "typedef"},
    "C++": {"function", "class", "struct", "union", "enum", "typedef"},
}

# What an enclosing scope is, by ctags' scope kind: a type (its name goes into
# the qualified spelling) or a namespace-like container; any other scope is a
# function, whose local definitions an agent does not qualify.
TYPE_SCOPES = {"class", "struct", "interface", "implementation", "enum", "union", "type",
               "trait", "unknown"}
NAMESPACE_SCOPES = {"namespace", "package", "module"}

# The separator an agent puts between a scope and a name, per ctags language.
SEPARATOR = {"C++": "::", "C": "::", "Rust": "::"}

# ctags kinds of constants and variables (in any language).
VALUE_KINDS = {"constant", "variable", "var", "const"}

MULTI_LOW, MULTI_HIGH = 2, 6

IDENTIFIER = re.compile(r"^[A-Za-z_$][A-Za-z0-9_$]*$")
C_MISREAD = re.compile(r"\s*\(\s*[A-Za-z_]\w*\s*\)\s*\(")
TS_METHOD_LINE = re.compile(
    r"^\s*(?:(?:public|private|protected|static|readonly|abstract|override|async|get|set)\s+)*"
    r"([A-Za-z_$][\w$]*)\s*[(<]")
C_KEYWORDS = set(
    """auto bool break case char class const constexpr continue default delete do double else
    enum explicit extern false float for friend goto if inline int long mutable namespace new
    noexcept nullptr operator private protected public register return short signed sizeof
    static struct switch template this throw true try typedef typename union unsigned using
    virtual void volatile while""".split())


@dataclass
class Definition:
    name: str
    path: str
    line: int
    end: Optional[int]
    kind: str
    language: str
    scope: Optional[str] = None
    scope_kind: Optional[str] = None
    spelling: Optional[str] = None  # the qualified spelling, when it has one

    def span(self):
        """Lines (1-based, inclusive) an answer may point at: the tag's
        lines, and the line above it for a decorator or attribute that the
        answer may start at."""
        return self.line - 1, max(self.end or self.line, self.line)


@dataclass
class Definitions:
    drawn: list  # the Definitions lookups are drawn from
    # Definitions never drawn that still count for a name or a spelling:
    # top-level constants and variables, methods of bodies ctags lost.
    other_names: collections.Counter = field(default_factory=collections.Counter)
    other_spellings: collections.Counter = field(default_factory=collections.Counter)
    misreads: collections.Counter = field(default_factory=collections.Counter)
    # Top-level constants and variables, never drawn by name.
    values: list = field(default_factory=list)
    # Go struct fields, and the methods of TypeScript class bodies ctags
    # lost (rule 6), never drawn by name; asked as package spellings.
    fields: list = field(default_factory=list)
    lost: list = field(default_factory=list)


@dataclass
class Lookup:
    repo: str
    language: str
    kind: str  # unique, several, qualified, package
    query: str
    definition: Definition
    definitions: int = 1  # how many definitions the bare name has
    # The other drawn definitions of the name: one nested in the definition
    # (a constructor in its class) owns the lines from its own on.
    rivals: list = field(default_factory=list)
    # Further definitions that are as right an answer (package-level names).
    alternatives: list = field(default_factory=list)

    def is_definition(self, place):
        """Whether `place` (path, line) points at the definition."""
        path, line = place[0].removeprefix("./"), place[1]
        for definition in [self.definition] + self.alternatives:
            low, high = definition.span()
            if path == definition.path and low <= line <= high and not any(
                    rival.path == path and definition.line < rival.line <= line
                    <= rival.span()[1] for rival in self.rivals):
                return True
        return False


def run_ctags(repo_path, files):
    """The tags of `files` (relative to repo_path) as dicts."""
    languages = ",".join(sorted({lang for langs in CTAGS_LANGUAGES.values() for lang in langs}))
    completed = subprocess.run(
        ["universal-ctags", "--languages=" + languages, "--fields=+neKZSl",
         "--output-format=json", "-f", "-", "-L", "-"],
        cwd=repo_path, input="\n".join(files), capture_output=True, text=True, check=True)
    tags = []
    for line in completed.stdout.splitlines():
        tag = json.loads(line)
        if tag.get("_type") == "tag":
            tags.append(tag)
    return tags


def misread(tag, source_line):
    """Why ctags misread `tag` (rules 1-5 of the module's header), or None."""
    name = tag["name"]
    if not IDENTIFIER.match(name) or name.startswith("__anon"):
        return "not an identifier"
    word = re.search(r"(?<![\w$])" + re.escape(name) + r"(?![\w$])", source_line)
    if not word:
        return "name not on its line"
    if tag["language"] in ("C", "C++"):
        if C_MISREAD.match(source_line, word.end()):
            return "return type read as the name"
        if tag["kind"] in VALUE_KINDS and re.search(
                r"\(\s*" + re.escape(name) + r"\s*\)\s*\(", source_line):
            return "function read as a variable"
        if name in C_KEYWORDS:
            return "keyword"
    if tag["language"] == "TypeScript" and tag["kind"] == "alias" and not re.search(
            r"\btype\s+" + re.escape(name) + r"\s*[=<]", source_line):
        return "type alias not declared on its line"
    return None


def scope_components(scope, language):
    return scope.split("::") if language in ("C", "C++", "Rust") else scope.split(".")


def qualified_spelling(tag, kinds_by_scoped_name):
    """The name with its scope as an agent types it, or None.

    Inside a type: the chain of enclosing types and the name
    (`Outer.Inner.method`, `DBImpl::Get`, `Command.Execute`), namespaces and
    packages left out. Directly in a namespace, package or module: its last
    component and the name (`leveldb::DestroyDB`, `cobra.CheckErr`). Inside
    a function, in an anonymous scope, or at the top: none.
    """
    scope, scope_kind = tag.get("scope"), tag.get("scopeKind")
    if not scope or scope_kind is None:
        return None
    language = tag["language"]
    separator = SEPARATOR.get(language, ".")
    parts = scope_components(scope, language)
    if any(not IDENTIFIER.match(part) or part.startswith("__anon") for part in parts):
        return None
    if scope_kind in NAMESPACE_SCOPES:
        return parts[-1] + separator + tag["name"]
    if scope_kind not in TYPE_SCOPES:
        return None
    chain = [parts[-1]]
    for depth in range(len(parts) - 1, 0, -1):
        outer_kind = kinds_by_scoped_name.get((language, tuple(parts[:depth])))
        if outer_kind is not None and outer_kind not in TYPE_SCOPES:
            break
        chain.insert(0, parts[depth - 1])
    return separator.join(chain + [tag["name"]])


def next_tag_lines(tags):
    """For each tag, the line of the next tag of its file (None for the last)."""
    lines_by_path = collections.defaultdict(set)
    for tag in tags:
        lines_by_path[tag["path"]].add(tag["line"])
    ordered = {path: sorted(lines) for path, lines in lines_by_path.items()}
    following = {}
    for path, lines in ordered.items():
        for here, after in zip(lines, lines[1:] + [None]):
            following[(path, here)] = after
    return lambda tag: following[(tag["path"], tag["line"])]


def lost_class_methods(tags, read_line):
    """(class, method name, path, line) of TypeScript classes ctags read no member of
    (rule 6): the body runs to the next top-level declaration of the file
    (the locals of a lost body come out as top-level constants), or to its
    end (the first line read_line gives as None)."""
    scopes = {(tag["path"], tag["scope"]) for tag in tags if tag.get("scope")}
    top_lines = collections.defaultdict(list)
    for tag in tags:
        if not tag.get("scope") and tag["kind"] in DECLARATION_KINDS["TypeScript"]:
            top_lines[tag["path"]].append(tag["line"])
    found = []
    for tag in tags:
        if (tag["language"] != "TypeScript" or tag["kind"] != "class" or tag.get("scope")
                or (tag["path"], tag["name"]) in scopes):
            continue
        after = [line for line in top_lines[tag["path"]] if line > tag["line"]]
        line, end = tag["line"], min(after, default=None)
        while (line := line + 1) != end and (text := read_line(tag["path"], line)) is not None:
            method = TS_METHOD_LINE.match(text)
            if method and method.group(1) not in ("if", "for", "while", "switch", "return"):
                found.append((tag["name"], method.group(1), tag["path"], line))
    return found


def lost_members(lost, read_line):
    """The Definitions of the methods of lost class bodies (lost_class_methods)
    that stand at the body's own indentation (not calls in a method's body)
    with their parameter list on the line (not a line of a type's
    arguments), the first of each name."""
    def indent(path, line):
        text = read_line(path, line) or ""
        return len(text) - len(text.lstrip())

    least = {}
    for class_name, _, path, line in lost:
        key = (path, class_name)
        least[key] = min(least.get(key, indent(path, line)), indent(path, line))
    seen, members = set(), []
    for class_name, method, path, line in lost:
        if indent(path, line) == least[(path, class_name)] and \
                "(" in (read_line(path, line) or "") and (path, class_name, method) not in seen:
            seen.add((path, class_name, method))
            members.append(Definition(
                name=method, path=path, line=line, end=line, kind="method",
                language="TypeScript", scope=class_name, scope_kind="class"))
    return members


def repository_definitions(repo_path, language, files, read_line):
    """The Definitions of one repository; `read_line(path, line)` gives a
    source line, None past the end of the file."""
    wanted = CTAGS_LANGUAGES[language]
    tags = [t for t in run_ctags(repo_path, files) if t.get("language") in wanted]
    kinds_by_scoped_name = {}
    for tag in tags:
        parts = scope_components(tag["scope"], tag["language"]) if tag.get("scope") else []
        kinds_by_scoped_name[(tag["language"], tuple(parts + [tag["name"]]))] = tag["kind"]
    next_line = next_tag_lines(tags)
    result = Definitions(drawn=[])
    for tag in tags:
        value = tag["kind"] in VALUE_KINDS and tag.get("scopeKind") in (None, *NAMESPACE_SCOPES)
        member = (tag["language"] == "TypeScript" and tag["kind"] == "property"
                  and tag.get("scopeKind") in ("class", "interface"))
        if tag["language"] == "Go" and tag["kind"] == "member" and tag.get("scopeKind") == "struct":
            result.fields.append(Definition(
                name=tag["name"], path=tag["path"], line=tag["line"], end=tag["line"],
                kind=tag["kind"], language=tag["language"], scope=tag["scope"],
                scope_kind="struct"))
            continue
        if not (value or member) and tag["kind"] not in DECLARATION_KINDS.get(tag["language"], ()):
            continue
        why = misread(tag, read_line(tag["path"], tag["line"]) or "")
        if why:
            result.misreads[why] += 1
            continue
        end = tag.get("end")
        if end is None:
            after = next_line(tag)
            end = max(tag["line"], after - 1) if after else tag["line"]
        if value:
            result.other_names[tag["name"]] += 1
            result.values.append(Definition(
                name=tag["name"], path=tag["path"], line=tag["line"], end=end,
                kind=tag["kind"], language=tag["language"]))
            continue
        if member:
            result.other_names[tag["name"]] += 1
            result.other_spellings[qualified_spelling(tag, kinds_by_scoped_name)] += 1
            continue
        result.drawn.append(Definition(
            name=tag["name"], path=tag["path"], line=tag["line"], end=end,
            kind=tag["kind"], language=tag["language"], scope=tag.get("scope"),
            scope_kind=tag.get("scopeKind"),
            spelling=qualified_spelling(tag, kinds_by_scoped_name)))
    lost = lost_class_methods(tags, read_line)
    for class_name, method, _, _ in lost:
        result.misreads["class body not read"] += 1
        result.other_names[method] += 1
        result.other_spellings[class_name + "." + method] += 1
    result.lost = lost_members(lost, read_line)
    result.drawn.sort(key=lambda d: (d.path, d.line, d.name, d.kind))
    return result


def draw_lookups(repo, language, found, per_class, seed):
    """Up to `per_class` lookups of each class from the Definitions `found`,
    drawn with a fixed seed; no name or spelling is drawn twice."""
    by_name = collections.defaultdict(list)
    by_spelling = collections.defaultdict(list)
    for definition in found.drawn:
        by_name[definition.name].append(definition)
        if definition.spelling:
            by_spelling[definition.spelling].append(definition)

    def count(name):
        return len(by_name[name]) + found.other_names[name]

    rng = random.Random(f"{seed}:{repo}")
    lookups = []
    unique = [by_name[name][0] for name in sorted(by_name) if count(name) == 1]
    for definition in rng.sample(unique, min(per_class, len(unique))):
        lookups.append(Lookup(repo, language, "unique", definition.name, definition, 1))

    several = [name for name in sorted(by_name) if MULTI_LOW <= count(name) <= MULTI_HIGH]
    for name in rng.sample(several, min(per_class, len(several))):
        intended = rng.choice(by_name[name])
        lookups.append(Lookup(repo, language, "several", name, intended, count(name)))

    # C has no scoped names: a struct nested in another is named alone.
    qualified = [by_spelling[spelling][0] for spelling in sorted(by_spelling)
                 if len(by_spelling[spelling]) + found.other_spellings[spelling] == 1
                 and language != "c"]
    for definition in rng.sample(qualified, min(per_class, len(qualified))):
        lookups.append(Lookup(repo, language, "qualified", definition.spelling, definition,
                              count(definition.name)))
    for lookup in lookups:
        lookup.rivals = [d for d in by_name[lookup.definition.name] if d is not lookup.definition]
    return lookups
