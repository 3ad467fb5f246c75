"""Package-level names: the names a package's own module makes importable,
spelled as its users write them ("requests.Session", "zod.ZodString",
"@tanstack/query-core.QueryClient"), each with the definition it stands for;
and the members of the classes among them, spelled after the package's
name ("flask.Flask.wsgi_app", "gin.Context.Keys").

A Python package's module is an __init__.py (outside tests), named by its
dotted directory below the import root ("src/" left out); it counts for the
names it binds without defining them. A TypeScript or JavaScript package is
every package.json of the repository (each package of a workspace), named
by its "name"; its module is the first file of its entry fields that the
repository holds ("exports", "module", "main", "types", "source"), else
index.ts or src/index.ts beside it, and it counts for every name it
exports. What a module binds, read from its text with regular expressions:
  - `from m import a, b as c` (parenthesized over several lines too);
  - `from m import *`, for the names `__all__` lists;
  - `export { a, b as c, default as D } from "m"`, `export type {…} from`;
  - `export * from "m"`, for every name m exports (`export class|function|
    const…`) or re-exports in turn.
A bound name's definition is the top-level ctags definition of its name in
the module file it comes from (any of them where the file has several, and
any declaration of an overloaded TypeScript function),
followed through that module's own imports and re-exports (a re-export
from another package of the workspace goes to that package's module); a
name whose definition lies outside the repository is not asked.

Members (member_names): the methods of a package-level Python or
TypeScript class, each spelled with the package-level name of its class;
and the methods and fields of a Go struct, spelled with the package clause
of its file ("gin.Context.Keys").
"""
import collections
import json
import re
from dataclasses import replace
from pathlib import Path

PY_FROM = re.compile(r"^[ \t]*from[ \t]+([.\w]+)[ \t]+import[ \t]+(\([^)]*\)|[^\n#]*)", re.M)
PY_ALL = re.compile(r"^__all__\s*(?:=|\+=)\s*[\[(]([^\])]*)[\])]", re.M)
TS_REEXPORT = re.compile(
    r"^export\s+(?:type\s+)?(\{[^}]*\}|\*)\s*from\s*[\"']([^\"']+)[\"']", re.M)
TS_EXPORTED = re.compile(
    r"^export\s+(?:declare\s+)?(?:abstract\s+)?(?:async\s+)?"
    r"(?:class|function\*?|const|let|var|interface|type|enum)\s+([A-Za-z_$][\w$]*)", re.M)
TS_SUFFIXES = (".ts", ".tsx", "/index.ts", "/index.tsx", ".js", "/index.js")
TS_SOURCES = (".ts", ".tsx", ".mts", ".cts", ".js", ".jsx", ".mjs", ".cjs")
ENTRY_FIELDS = ("module", "main", "types", "source")
INDEX_FILES = ("index.ts", "index.tsx", "src/index.ts", "src/index.tsx")
NAME = re.compile(r"^[A-Za-z_$][\w$]*$")
MAX_DEPTH = 8


def _in_tests(path):
    parts = path.lower().split("/")
    return any(p in ("test", "tests", "testing", "docs", "examples") for p in parts[:-1])


class _Repository:
    def __init__(self, root, files, definitions):
        self.root = Path(root)
        self.files = set(files)
        self.top_level = {}  # (path, name) -> Definition, the first by line
        for definition in definitions:
            if definition.scope is None:
                self.top_level.setdefault((definition.path, definition.name), definition)
        self.texts = {}
        self.packages = {}  # package.json name -> its module's path

    def text(self, path):
        if path not in self.texts:
            try:
                self.texts[path] = (self.root / path).read_text(encoding="utf-8",
                                                                errors="replace")
            except OSError:
                self.texts[path] = ""
        return self.texts[path]


def _definition(repo, language, path, name, depth=0):
    """The definition that module `path` gives `name`: its own, else the one
    of the module a binding of the name imports it from, else the first a
    star import gives."""
    defined, bindings, module_file = language
    if depth > MAX_DEPTH or path is None:
        return None
    own = defined(repo, path, name)
    if own:
        return own
    stars = []
    for module, imported, bound in bindings(repo.text(path)):
        if imported == "*":
            stars.append(module)
        elif bound == name:
            return _definition(repo, language, module_file(repo, path, module), imported, depth + 1)
    for module in stars:
        found = _definition(repo, language, module_file(repo, path, module), name, depth + 1)
        if found:
            return found
    return None


# --- Python ---------------------------------------------------------------------------


def _py_module_file(repo, importer, module):
    """The file of `module` as written in `importer`, or None outside the
    repository."""
    dots = len(module) - len(module.lstrip("."))
    parts = [p for p in module[dots:].split(".") if p]
    if dots:
        base = importer.split("/")[:-1]
        if dots - 1 > len(base):
            return None
        base = base[:len(base) - (dots - 1)]
    else:
        base = _py_root(importer)
    stem = "/".join(base + parts)
    for candidate in (stem + ".py", stem + "/__init__.py"):
        if candidate.lstrip("/") in repo.files:
            return candidate.lstrip("/")
    return None


def _py_root(path):
    """The import root of a module path: "src" for a src layout, else the
    repository's root."""
    return ["src"] if path.startswith("src/") else []


def _py_imports(text):
    """(module, name, bound) of every `from m import …`; name "*" for a star."""
    for module, names in PY_FROM.findall(text):
        for item in names.strip("()").replace("\\\n", " ").split(","):
            item = item.split("#")[0].strip()
            if not item:
                continue
            words = item.split()
            if words == ["*"]:
                yield module, "*", "*"
            elif len(words) == 3 and words[1] == "as":
                yield module, words[0], words[2]
            elif len(words) == 1 and NAME.match(words[0]):
                yield module, words[0], words[0]


def _py_all(text):
    found = []
    for body in PY_ALL.findall(text):
        found += re.findall(r"[\"']([A-Za-z_]\w*)[\"']", body)
    return found


def _py_defined(repo, path, name):
    return repo.top_level.get((path, name))


PYTHON = (_py_defined, _py_imports, _py_module_file)


def _python_names(repo):
    for path in sorted(repo.files):
        if not path.endswith("/__init__.py") or _in_tests(path):
            continue
        package = ".".join(path.split("/")[len(_py_root(path)):-1])
        text = repo.text(path)
        bound = {b for _, n, b in _py_imports(text) if n != "*"}
        names = sorted(bound | set(_py_all(text)))
        for name in names:
            definition = _definition(repo, PYTHON, path, name)
            if definition and definition.path != path:
                yield f"{package}.{name}", definition


# --- TypeScript -----------------------------------------------------------------------


def _normalized(path):
    parts = []
    for part in path.split("/"):
        if part == "..":
            if parts:
                parts.pop()
        elif part not in (".", ""):
            parts.append(part)
    return "/".join(parts)


def _ts_module_file(repo, importer, module):
    if not module.startswith("."):
        return repo.packages.get(module)
    base = Path(importer).parent
    stem = str((base / module).as_posix())
    stem = _normalized(re.sub(r"\.(js|ts|mjs)$", "", stem))
    for suffix in TS_SUFFIXES:
        if stem + suffix in repo.files:
            return stem + suffix
    return None


def _ts_reexports(text):
    """(module, name, bound) of every re-export; name "*" for a star."""
    for names, module in TS_REEXPORT.findall(text):
        if names == "*":
            yield module, "*", "*"
            continue
        for item in names.strip("{}").split(","):
            words = item.split()
            if words and words[0] == "type":
                words = words[1:]
            if len(words) == 3 and words[1] == "as":
                yield module, words[0], words[2]
            elif len(words) == 1 and NAME.match(words[0]):
                yield module, words[0], words[0]


def _ts_default(repo, path):
    match = re.search(r"^export\s+default\s+(?:abstract\s+)?(?:class|function)\s+(\w+)",
                      repo.text(path), re.M)
    return match.group(1) if match else None


def _ts_defined(repo, path, name):
    if name == "default":
        name = _ts_default(repo, path)
    if name in TS_EXPORTED.findall(repo.text(path)):
        return repo.top_level.get((path, name))
    return None


TYPESCRIPT = (_ts_defined, _ts_reexports, _ts_module_file)


def _ts_exported_names(repo, path, depth=0, seen=None):
    """Every name the module at `path` exports, its re-exports followed."""
    seen = seen if seen is not None else set()
    if depth > MAX_DEPTH or path is None or path in seen:
        return set()
    seen.add(path)
    names = set(TS_EXPORTED.findall(repo.text(path)))
    for module, exported, bound in _ts_reexports(repo.text(path)):
        if exported == "*":
            names |= _ts_exported_names(repo, _ts_module_file(repo, path, module), depth + 1, seen)
        else:
            names.add(bound)
    names.discard("default")
    return names


def _export_leaves(value):
    """The files a package.json "exports" value names for the package's
    own entry ("."), conditions in order."""
    if isinstance(value, str):
        return [value]
    if isinstance(value, list):
        return [leaf for item in value for leaf in _export_leaves(item)]
    if isinstance(value, dict):
        if any(key.startswith(".") for key in value):
            return _export_leaves(value.get("."))
        return [leaf for item in value.values() for leaf in _export_leaves(item)]
    return []


def _ts_packages(repo):
    """(name, module path) of every package.json of the repository."""
    for manifest in sorted(repo.files):
        if manifest != "package.json" and not manifest.endswith("/package.json"):
            continue
        if "node_modules/" in manifest or _in_tests(manifest):
            continue
        try:
            data = json.loads(repo.text(manifest))
        except ValueError:
            continue
        name = data.get("name") if isinstance(data, dict) else None
        if not isinstance(name, str) or not name:
            continue
        base = manifest[:-len("package.json")]
        fields = _export_leaves(data.get("exports")) + [data.get(f) for f in ENTRY_FIELDS]
        for entry in [f for f in fields if isinstance(f, str)] + list(INDEX_FILES):
            path = _normalized(base + entry)
            if path in repo.files and path.endswith(TS_SOURCES):
                yield name, path
                break


def _typescript_names(repo):
    repo.packages = dict(_ts_packages(repo))
    for package, root in sorted(repo.packages.items()):
        for name in sorted(_ts_exported_names(repo, root)):
            definition = _definition(repo, TYPESCRIPT, root, name)
            if definition:
                yield f"{package}.{name}", definition


def package_names(root, language, files, definitions):
    """(query, Definition, others) of every package-level name of the
    repository; `others` are the module's further top-level definitions of
    the name (overload signatures and their implementation, a class and its
    TYPE_CHECKING alias), each as right an answer as the first."""
    repo = _Repository(root, files, definitions)
    if language == "python":
        found = list(_python_names(repo))
    elif language in ("typescript", "javascript"):
        found = list(_typescript_names(repo))
    else:
        return []
    return [(query, definition, _others(repo, definitions, definition)) for query, definition in found]


def _others(repo, definitions, definition):
    """The module's further top-level definitions of `definition`'s name:
    ctags' own, and for TypeScript each declaration of an overloaded
    function (ctags tags only the first signature)."""
    others = [d for d in definitions if d.scope is None and d.path == definition.path
              and d.name == definition.name and d is not definition]
    if definition.language == "TypeScript":
        declaration = re.compile(
            r"^(?:export\s+)?(?:declare\s+)?function\s+" + re.escape(definition.name) + r"\b")
        for number, line in enumerate(repo.text(definition.path).splitlines(), 1):
            if number != definition.line and declaration.match(line):
                others.append(replace(definition, line=number, end=number))
    return others


GO_PACKAGE = re.compile(r"^package[ \t]+(\w+)", re.M)


def member_names(root, language, files, definitions, names):
    """(query, Definition, others) of the members of the package-level classes
    among `names` (package_names' result) and, in Go, of every struct: the
    definitions whose scope is the class or struct, in its file; `others`
    are the further definitions of its name there (overload signatures and
    their implementation, a property's getter and setter), each as right an
    answer."""
    for query, definition in _members(root, language, files, definitions, names):
        others = [d for d in definitions if d is not definition and d.path == definition.path
                  and d.scope == definition.scope and d.name == definition.name]
        yield query, definition, others


def _members(root, language, files, definitions, names):
    if language == "go":
        repo = _Repository(root, files, definitions)
        for definition in definitions:
            if definition.scope_kind != "struct" or not definition.scope:
                continue
            package = GO_PACKAGE.search(repo.text(definition.path))
            parts = definition.scope.split(".")
            if package and len(parts) == 2 and parts[0] == package.group(1):
                yield f"{definition.scope}.{definition.name}", definition
        return
    classes = collections.defaultdict(list)
    for query, definition, _ in names:
        if definition.kind == "class":
            classes[(definition.path, definition.name)].append(query)
    for definition in definitions:
        if definition.scope_kind == "class":
            for query in classes.get((definition.path, definition.scope), []):
                yield f"{query}.{definition.name}", definition
