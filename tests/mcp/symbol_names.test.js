// Names as agents type them, through the protocol's official TypeScript SDK
// client over `dravik mcp`: every spelling finds its definition in C++ and
// Rust (syntax baseline only), TypeScript and Python (indexed with the real
// SCIP indexers); a name several symbols bear answers the best one with the
// others ranked; a place in a file stands for the symbol there; and a
// definition SCIP drops is answered from the syntax baseline.
//
// Run by CTest with DRAVIK_BIN, NODE_PATH (the SDK) and the indexers on PATH.
"use strict";

const { describe, test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { Client } = require("@modelcontextprotocol/sdk/client/index.js");
const { StdioClientTransport } = require("@modelcontextprotocol/sdk/client/stdio.js");
const { DRAVIK, answer, dravikEnv, indexRepos } = require("../node/support.js");

// --- fixtures --------------------------------------------------------------------

const CPP = {
  "db/skiplist.h": [
    "namespace leveldb {",
    "template <typename Key, class Comparator>",
    "class SkipList {",
    " private:",
    "  struct Node;",
    "};",
    "",
    "template <typename Key, class Comparator>",
    "struct SkipList<Key, Comparator>::Node {",
    "  Node* Next(int n) {",
    "    return next_[n];",
    "  }",
    "  Node* next_[1];",
    "};",
    "}  // namespace leveldb",
    "",
  ].join("\n"),
  "db/db_impl.h": [
    "namespace leveldb {",
    "class DBImpl {",
    " public:",
    "  int Get(int key);",
    "};",
    "}  // namespace leveldb",
    "",
  ].join("\n"),
  "db/db_impl.cc": [
    '#include "db/db_impl.h"',
    "namespace leveldb {",
    "int DBImpl::Get(int key) {",
    "  return key;",
    "}",
    "int DB::Open(int options) {",
    "  return options;",
    "}",
    "}  // namespace leveldb",
    "",
  ].join("\n"),
  "db/c_api.cc": [
    '#include "db/db_impl.h"',
    "int leveldb_get(leveldb::DBImpl* db) {",
    "  return db->Get(1);",
    "}",
    "",
  ].join("\n"),
  "table/table.cc": [
    "namespace leveldb {",
    "int Table::Open(int file) {",
    "  return file;",
    "}",
    "}  // namespace leveldb",
    "",
  ].join("\n"),
  "tests/db_test.cc": [
    "namespace {",
    "int Open(int options) {",
    "  return options;",
    "}",
    "}  // namespace",
    "",
  ].join("\n"),
};

const RUST = {
  "Cargo.toml": '[package]\nname = "printer"\nversion = "0.1.0"\n',
  "src/standard.rs": [
    "pub struct StandardImpl<'a, M, W> {",
    "    matcher: M,",
    "    out: &'a mut W,",
    "}",
    "",
    "impl<'a, M: Clone, W: std::io::Write> StandardImpl<'a, M, W> {",
    "    fn wtr(&self) -> &W {",
    "        self.out",
    "    }",
    "}",
    "",
  ].join("\n"),
  "src/a.rs": "pub struct Marker;\n",
  "src/b.rs": "pub struct Marker;\n",
};

const TS = {
  "package.json": '{"name": "schema", "version": "1.0.0"}',
  "tsconfig.json": '{"compilerOptions": {"target": "es2020", "module": "commonjs", "strict": true}, "include": ["src"]}',
  "src/types.ts": [
    "export class ZodString {",
    "  private checks: string[] = [];",
    "  constructor(readonly label: string) {}",
    "  get isCIDR(): boolean {",
    '    return this.checks.includes("cidr");',
    "  }",
    "}",
    "",
    "export class Ref<T> {",
    "  constructor(private inner: T) {}",
    "  get value(): T {",
    "    return this.inner;",
    "  }",
    "}",
    "",
    "export function baseCreateRenderer(offset: number) {",
    "  function mountElement(el: number): number {",
    "    return el + offset;",
    "  }",
    "  return mountElement;",
    "}",
    "",
  ].join("\n"),
  "src/use.ts": [
    'import { Ref, ZodString } from "./types";',
    "",
    "export function check(): boolean {",
    '  return new ZodString("ip").isCIDR && new Ref(1).value > 0;',
    "}",
    "",
  ].join("\n"),
  // The grammar stops at the generic call signature: only SCIP knows the
  // constant, only the syntax baseline a type spelt like it in another case.
  "src/vanilla.ts": [
    "type CreateStore = {",
    "  <T>(initializer: () => T): T",
    "",
    "  <T>(): (initializer: () => T) => T",
    "}",
    "",
    "export const createStore = ((initializer?: () => unknown) =>",
    "  initializer ? initializer() : createStore) as CreateStore",
    "",
  ].join("\n"),
  "src/json.ts": [
    "export function replacer(key: string, value: unknown): unknown {",
    "  return value;",
    "}",
    "",
  ].join("\n"),
  // A shorthand property of a literal typed by a generic parameter.
  "src/storage.ts": [
    'import { replacer } from "./json";',
    "",
    "function persist<T>(options: T): T {",
    "  return options;",
    "}",
    "",
    "export const storage = persist({ replacer });",
    "",
  ].join("\n"),
  // A shorthand property of a typed literal: the place defines the
  // property and uses the import.
  "src/hook.ts": [
    'import { replacer } from "./json";',
    "",
    "declare const hook: { inject: (options: any) => void };",
    "",
    "hook.inject({ replacer, other: 1 });",
    "",
  ].join("\n"),
  // An overloaded function called with one argument and with two; the
  // parameters of a signature wrap.
  "src/react.ts": [
    "type Api<T> = { get: () => T }",
    "",
    "const identity = <T>(arg: T): T => arg",
    "",
    "export function useStore<T>(api: Api<T>): T",
    "",
    "export function useStore<T, U>(",
    "  api: Api<T>,",
    "  selector: (state: T) => U,",
    "): U",
    "",
    "export function useStore<T, U>(api: Api<T>, selector: (state: T) => U = identity as any) {",
    "  return selector(api.get())",
    "}",
    "",
    "export const create = <T>(api: Api<T>) => {",
    "  const useBound: any = (selector?: any) => useStore(api, selector)",
    "  const \u00e9 = useStore(api)",
    "  return [useBound, \u00e9]",
    "}",
    "",
  ].join("\n"),
};

const PYTHON = {
  "pkg/__init__.py": "from .globals import request as request\n",
  // A module-level variable declared with an annotation.
  "pkg/globals.py": [
    "class Request:",
    "    pass",
    "",
    "",
    "request: Request = Request()",
    "",
  ].join("\n"),
  "pkg/views.py": [
    "import pkg",
    "from pkg.globals import request",
    "",
    "",
    "def view():",
    "    return request, pkg.request",
    "",
  ].join("\n"),
  "pkg/model.py": [
    "class BaseModel:",
    "    def validate(self):",
    "        return True",
    "",
    "",
    "class RootModel(BaseModel):",
    "    pass",
    "",
  ].join("\n"),
  "pkg/checks.py": [
    "def validate(value):",
    "    return value is not None",
    "",
    "",
    "def check_all(values):",
    "    return [validate(v) for v in values] + [validate(None), validate(0)]",
    "",
  ].join("\n"),
  "pkg/other.py": [
    "def validate(value):",
    "    return bool(value)",
    "",
    "",
    "FIRST = validate(1)",
    "",
  ].join("\n"),
  // SCIP drops what follows the platform assertion.
  "pkg/winconsole.py": [
    "import sys",
    "",
    'assert sys.platform == "win32"',
    "",
    "",
    "def _is_console(f):",
    "    return f.isatty()",
    "",
    "",
    "class WindowsConsole:",
    "    def write(self, text):",
    "        return len(text)",
    "",
  ].join("\n"),
  "pkg/hooks.py": "def hook(value):\n    return value\n",
  // The indexer gives the function nested in a method the symbol of the
  // method of its name.
  "pkg/parser.py": [
    "class Parser:",
    "    def parse_tuple(self):",
    "        def parse():",
    "            return 1",
    "",
    "        return parse()",
    "",
    "    def parse(self):",
    "        return self.parse_tuple()",
    "",
  ].join("\n"),
  // A function and a property beside variables of their names.
  "pkg/table.py": [
    "class Row:",
    "    def __init__(self):",
    "        self.cells = []",
    "",
    "",
    "class Column:",
    "    @property",
    "    def cells(self):",
    "        return []",
    "",
    "",
    "def error():",
    "    return 1",
    "",
    "",
    "try:",
    "    error()",
    "except Exception as error:",
    "    print(error, error)",
    "",
  ].join("\n"),
  // The indexer records nothing at `append`: the type of `table` is unknown.
  "pkg/store.py": [
    "def fill(table):",
    '    table.setdefault("x", []).append(1)',
    '    first = table.get("x")',
    "    return first",
    "",
    "",
    "class Journal:",
    "    def append(self, entry):",
    "        return entry",
    "",
  ].join("\n"),
  // The indexer gives the functions nested in two methods one symbol.
  "tests/test_hooks.py": [
    "class TestHooks:",
    "    def test_one(self):",
    "        def hook():",
    "            return 1",
    "        return hook()",
    "",
    "    def test_two(self):",
    "        def hook():",
    "            return 2",
    "        return hook()",
    "",
  ].join("\n"),
  "tests/test_model.py": [
    "from pkg.model import BaseModel, RootModel",
    "",
    "",
    "def test_root():",
    "    class RootModel(BaseModel):",
    "        pass",
    "",
    "    assert RootModel().validate()",
    "",
  ].join("\n"),
};

// Indexed without SCIP: the bases are what the class lines say.
const PYTHON_SYNTAX = {
  "flask/__init__.py": "from .app import Flask\n",
  "flask/app.py": "from .sansio.app import App\n\n\nclass Flask(App):\n    pass\n",
  "flask/sansio/app.py": "from .scaffold import Scaffold\n\n\nclass App(Scaffold, metaclass=type):\n    pass\n",
  "flask/sansio/scaffold.py": "class Scaffold:\n    def route(self, rule):\n        return rule\n",
};

// --- helpers -----------------------------------------------------------------------

// The place of the first definition an answer gives.
async function definedAt(client, repo, symbol) {
  const found = await answer(client, "goToDefinition", { repo, symbol });
  const first = found.definitions[0];
  return `${first.path}:${first.line}`;
}

async function spellingsFind(client, repo, spellings, place) {
  for (const symbol of spellings) assert.equal(await definedAt(client, repo, symbol), place, symbol);
}

// "path:line" of the matches an answer ranks after the one it answers for.
function others(found) {
  return (found.otherMatches ?? []).map((match) => `${match.path}:${match.line}`);
}

// --- the tests -----------------------------------------------------------------------

describe("symbol names over dravik mcp", () => {
  let scratch;
  let client;

  before(async () => {
    assert.ok(DRAVIK, "DRAVIK_BIN names the program under test");
    scratch = fs.mkdtempSync(path.join(os.tmpdir(), "dravik-names-"));
    const env = await dravikEnv(scratch);
    indexRepos(env, scratch, [["cpp", CPP, false], ["rust", RUST, false], ["ts", TS, true], ["py", PYTHON, true],
      ["pysyntax", PYTHON_SYNTAX, false]]);
    client = new Client({ name: "dravik-test", version: "1.0.0" });
    await client.connect(new StdioClientTransport({ command: DRAVIK, args: ["mcp"], env, stderr: "inherit" }));
    // Listed once, the tools' output schemas check every answer below.
    await client.listTools();
  });

  after(async () => {
    await client?.close();
    if (scratch) fs.rmSync(scratch, { recursive: true, force: true });
  });

  test("C++: member names with any separator, template arguments left out", async () => {
    await spellingsFind(client, "cpp",
      ["Next", "Node.Next", "SkipList.Node.Next", "SkipList::Node::Next", "SkipList#Node#Next",
        "SkipList<Key, Comparator>::Node::Next", "leveldb::SkipList<K, C>::Node.Next"],
      "db/skiplist.h:10");
    // The definition with a body before the declaration in the class.
    await spellingsFind(client, "cpp", ["DBImpl::Get", "DBImpl.Get", "DBImpl#Get", "leveldb/DBImpl.Get"],
      "db/db_impl.cc:3");
    const get = await answer(client, "goToDefinition", { repo: "cpp", symbol: "DBImpl::Get" });
    assert.deepEqual(get.definitions.map((site) => `${site.path}:${site.line}`),
      ["db/db_impl.cc:3", "db/db_impl.h:4"]);
  });

  test("Rust: a method of a generic impl by its type's plain name", async () => {
    await spellingsFind(client, "rust",
      ["wtr", "StandardImpl.wtr", "StandardImpl::wtr", "StandardImpl<'a, M, W>::wtr", "standard::StandardImpl::wtr",
        "src/standard.StandardImpl.wtr"],
      "src/standard.rs:7");
  });

  test("TypeScript: accessors and constructors by plain name, a function nested in a function", async () => {
    await spellingsFind(client, "ts", ["isCIDR", "ZodString.isCIDR", "ZodString#isCIDR"], "src/types.ts:4");
    await spellingsFind(client, "ts", ["Ref.value", "Ref<T>.value", "Ref<number>::value"], "src/types.ts:11");
    await spellingsFind(client, "ts", ["ZodString.constructor"], "src/types.ts:3");
    await spellingsFind(client, "ts", ["mountElement", "baseCreateRenderer.mountElement"], "src/types.ts:17");
    const nested = await answer(client, "goToDefinition", { repo: "ts", symbol: "mountElement" });
    assert.equal(nested.source, "syntax");
    // The file's module by its path.
    assert.equal(await definedAt(client, "ts", "src/types.ts"), "src/types.ts:1");
  });

  test("TypeScript: a module's name by its file, exact case first and a case change said", async () => {
    for (const symbol of ["vanilla.createStore", "src/vanilla.createStore", "createStore"]) {
      const found = await answer(client, "goToDefinition", { repo: "ts", symbol });
      assert.equal(`${found.definitions[0].path}:${found.definitions[0].line}`, "src/vanilla.ts:7", symbol);
      assert.equal(found.resolvedAs, undefined, symbol);
    }
    const changed = await answer(client, "goToDefinition", { repo: "ts", symbol: "vanilla.createstore" });
    assert.match(changed.resolvedAs, /^nothing is named 'vanilla\.createstore' with that case — answered /);
  });

  test("TypeScript: a shorthand property is a use of the name it stands for", async () => {
    for (const [path, line, character] of [["src/storage.ts", 7, 33], ["src/hook.ts", 5, 14]]) {
      const definition = await answer(client, "goToDefinition", { repo: "ts", path, line, character });
      assert.equal(`${definition.definitions[0].path}:${definition.definitions[0].line}`, "src/json.ts:1", path);
    }
    const references = await answer(client, "findReferences", { repo: "ts", symbol: "replacer" });
    assert.deepEqual(references.references.map((site) => `${site.path}:${site.line}`),
      ["src/json.ts:1", "src/hook.ts:1", "src/hook.ts:5", "src/storage.ts:1", "src/storage.ts:7"]);
  });

  test("TypeScript: at a call of an overloaded function, the overload the call resolves to first", async () => {
    const lines = TS["src/react.ts"].split("\n");
    const placesAt = async (args) => (await answer(client, "goToDefinition", { repo: "ts", ...args }))
      .definitions.map((definition) => `${definition.path}:${definition.line}`);
    // Characters count UTF-16 code units, as the indexer does: "é" stands
    // before the second call.
    for (const [line, expected] of [[17, [7, 12, 5]], [18, [5, 12, 7]]]) {
      const character = lines[line - 1].indexOf("useStore");
      assert.deepEqual(await placesAt({ path: "src/react.ts", line, character }),
        expected.map((at) => `src/react.ts:${at}`), `line ${line}`);
      assert.deepEqual(await placesAt({ symbol: "useStore", path: "src/react.ts", line }),
        expected.map((at) => `src/react.ts:${at}`), `useStore on line ${line}`);
    }
    // By name alone, the implementation first.
    assert.deepEqual(await placesAt({ symbol: "useStore" }),
      ["src/react.ts:12", "src/react.ts:5", "src/react.ts:7"]);
  });

  test("Python: a module's annotated variable is one symbol under each spelling", async () => {
    const lists = [];
    for (const symbol of ["pkg.globals.request", "pkg.request", "globals.request"]) {
      const found = await answer(client, "findReferences", { repo: "py", symbol });
      assert.equal(found.qualifiedName, "pkg.globals.request", symbol);
      lists.push(found.references.map((site) => `${site.path}:${site.line}`));
    }
    // The import and its alias in pkg/__init__.py; the name and `pkg.request` in the view.
    assert.deepEqual(lists[0], ["pkg/globals.py:5", "pkg/__init__.py:1", "pkg/__init__.py:1", "pkg/views.py:2",
      "pkg/views.py:6", "pkg/views.py:6"]);
    assert.deepEqual(lists[1], lists[0]);
    assert.deepEqual(lists[2], lists[0]);
  });

  test("Python without SCIP: an inherited member through the bases the class lines name", async () => {
    await spellingsFind(client, "pysyntax", ["Flask.route", "flask.Flask.route", "App.route", "Scaffold.route"],
      "flask/sansio/scaffold.py:2");
    const missing = await client.callTool({ name: "goToDefinition", arguments: { repo: "pysyntax", symbol: "Flask.get" } });
    assert.equal(missing.isError, true);
  });

  test("Python: dotted, qualified and full symbol strings", async () => {
    await spellingsFind(client, "py",
      ["BaseModel.validate", "model.BaseModel.validate", "pkg/model.BaseModel.validate", "BaseModel#validate",
        "BaseModel::validate"],
      "pkg/model.py:2");
    const found = await answer(client, "goToDefinition", { repo: "py", symbol: "BaseModel.validate" });
    assert.match(found.symbol, /^scip-python /);
    assert.equal(await definedAt(client, "py", found.symbol), "pkg/model.py:2");
    // A symbol string of another version of the package still finds it.
    const stale = found.symbol.replace(/^(\S+ \S+ \S+) \S+/, "$1 0.0.0-old");
    assert.equal(await definedAt(client, "py", stale), "pkg/model.py:2");
    // The method before a function nested in another method under its symbol.
    const parse = await answer(client, "goToDefinition", { repo: "py", symbol: "Parser.parse" });
    assert.deepEqual(parse.definitions.map((site) => `${site.path}:${site.line}`),
      ["pkg/parser.py:8", "pkg/parser.py:3"]);
  });

  test("a name several symbols bear answers the best, the others ranked after it", async () => {
    // The repository's own class before the one local to a test.
    const root = await answer(client, "goToDefinition", { repo: "py", symbol: "RootModel" });
    assert.equal(`${root.definitions[0].path}:${root.definitions[0].line}`, "pkg/model.py:6");
    assert.deepEqual(others(root), ["tests/test_model.py:5"]);
    assert.equal(root.totalMatches, 2);
    // Top-level functions before the method, the more used first.
    const validate = await answer(client, "goToDefinition", { repo: "py", symbol: "validate" });
    assert.equal(`${validate.definitions[0].path}:${validate.definitions[0].line}`, "pkg/checks.py:1");
    assert.deepEqual(others(validate), ["pkg/other.py:1", "pkg/model.py:2"]);
    assert.equal(validate.totalMatches, 3);
    // A function before a variable the module binds, a property before an attribute.
    for (const [symbol, place] of [["error", "pkg/table.py:12"], ["cells", "pkg/table.py:8"]]) {
      assert.equal(await definedAt(client, "py", symbol), place, symbol);
    }
    // Code before tests, without SCIP too.
    const open = await answer(client, "goToDefinition", { repo: "cpp", symbol: "Open" });
    assert.equal(`${open.definitions[0].path}:${open.definitions[0].line}`, "db/db_impl.cc:6");
    assert.deepEqual(others(open), ["table/table.cc:2", "tests/db_test.cc:2"]);
    // A symbol defined in several places is listed at each of them.
    const hook = await answer(client, "goToDefinition", { repo: "py", symbol: "hook" });
    assert.equal(`${hook.definitions[0].path}:${hook.definitions[0].line}`, "pkg/hooks.py:1");
    assert.deepEqual(others(hook), ["tests/test_hooks.py:3", "tests/test_hooks.py:8"]);
    assert.equal(hook.totalMatches, 2);
    // Declarations without a body in two modules are two definitions, not one
    // with its forward declaration.
    const marker = await answer(client, "goToDefinition", { repo: "rust", symbol: "Marker" });
    assert.deepEqual([`${marker.definitions[0].path}:${marker.definitions[0].line}`, ...others(marker)],
      ["src/a.rs:1", "src/b.rs:1"]);
    // The other tools answer for the best match and name the others too.
    const references = await answer(client, "findReferences", { repo: "py", symbol: "validate" });
    assert.equal(references.qualifiedName, "pkg.checks.validate");
    assert.equal(references.total, 4);
    assert.equal(references.totalMatches, 3);
    const calls = await answer(client, "callHierarchy", { repo: "py", symbol: "validate", direction: "incoming" });
    assert.deepEqual(calls.incoming.map((node) => node.qualifiedName), ["pkg.checks.check_all"]);
    assert.equal(calls.otherMatches.length, 2);
  });

  test("a place in a file stands for the symbol there", async () => {
    // A use on line 8 of the test, with and without its column.
    for (const position of [{ path: "tests/test_model.py", line: 8 },
      { path: "tests/test_model.py", line: 8, character: 11 }]) {
      const references = await answer(client, "findReferences", { repo: "py", ...position });
      assert.equal(references.qualifiedName, "tests.test_model.test_root.RootModel", JSON.stringify(position));
      assert.deepEqual(references.references.map((site) => site.line), [5, 8]);
    }
    const definition = await answer(client, "goToDefinition",
      { repo: "py", path: "pkg/checks.py", line: 6, character: 12 });
    assert.equal(`${definition.definitions[0].path}:${definition.definitions[0].line}`, "pkg/checks.py:1");
    assert.equal(definition.matchedBy, undefined);
    // Where the indexer recorded nothing, a definition of the name written
    // there is offered by name alone, and the answer says so.
    for (const tool of ["goToDefinition", "findReferences"]) {
      const guess = await answer(client, tool, { repo: "py", path: "pkg/store.py", line: 2, character: 30 });
      assert.equal(guess.matchedBy, "name", tool);
      assert.match(guess.resolvedAs, /^no symbol is recorded at pkg\/store\.py:2:30 — matched by the name 'append'/);
      assert.equal(guess.qualifiedName, "pkg.store.Journal.append", tool);
    }
    // Without SCIP: the declaration on the line, or the name written there.
    assert.equal((await answer(client, "goToDefinition", { repo: "rust", path: "src/standard.rs", line: 7 }))
      .qualifiedName, "StandardImpl<'a, M, W>.wtr");
    const use = await answer(client, "goToDefinition", { repo: "cpp", path: "db/db_impl.cc", line: 3, character: 12 });
    assert.equal(`${use.definitions[0].path}:${use.definitions[0].line}`, "db/db_impl.cc:3");
  });

  test("a name with a file means what that file declares or uses under it", async () => {
    for (const [args, expected] of [
      [{ symbol: "validate", path: "pkg/other.py" }, "pkg/other.py:1"], // not the best of the repository
      [{ symbol: "validate", path: "tests/test_model.py" }, "pkg/model.py:2"], // the method used there
      [{ symbol: "first", path: "pkg/store.py" }, "pkg/store.py:3"], // local to the file
      [{ symbol: "RootModel", path: "tests/test_model.py", line: 8 }, "tests/test_model.py:5"], // on that line
      [{ symbol: "RootModel", path: "tests/test_model.py", line: 1 }, "pkg/model.py:6"],
    ]) {
      const found = await answer(client, "goToDefinition", { repo: "py", ...args });
      assert.equal(`${found.definitions[0].path}:${found.definitions[0].line}`, expected, JSON.stringify(args));
      assert.deepEqual(found.query, args);
    }
    const references = await answer(client, "findReferences", { repo: "py", symbol: "first", path: "pkg/store.py" });
    assert.deepEqual(references.references.map((site) => site.line), [3, 4]);
    // A file without SCIP data records no uses: the name written in it is
    // offered by name alone, and the answer says so.
    const used = await answer(client, "goToDefinition", { repo: "cpp", symbol: "Get", path: "db/c_api.cc" });
    assert.equal(`${used.definitions[0].path}:${used.definitions[0].line}`, "db/db_impl.cc:3");
    assert.equal(used.matchedBy, "name");
    assert.match(used.resolvedAs, /^no uses are recorded in db\/c_api\.cc \(it has no SCIP data\)/);
    for (const [args, message] of [
      [{ symbol: "hook", path: "pkg/checks.py" }, /'hook' is neither declared nor used in pkg\/checks\.py — leave out path/],
      [{ repo: "cpp", symbol: "Open", path: "db/c_api.cc" }, /'Open' is neither declared nor used in db\/c_api\.cc/],
      [{ symbol: "hook", path: "pkg/checks.py", line: 2 }, /'hook' is not written on pkg\/checks\.py:2/],
    ]) {
      const refused = await client.callTool({ name: "goToDefinition", arguments: { repo: "py", ...args } });
      assert.equal(refused.isError, true);
      assert.match(refused.content[0].text, message);
    }
  });

  test("definitions SCIP drops come from the syntax baseline, and say so", async () => {
    for (const [symbol, line] of [["_is_console", 6], ["WindowsConsole", 10], ["WindowsConsole.write", 11]]) {
      const found = await answer(client, "goToDefinition", { repo: "py", symbol });
      assert.equal(found.source, "syntax", symbol);
      assert.equal(`${found.definitions[0].path}:${found.definitions[0].line}`, `pkg/winconsole.py:${line}`);
    }
    const outline = await answer(client, "documentSymbols", { repo: "py", path: "pkg/winconsole.py" });
    const fromSyntax = [];
    const visit = (nodes) => nodes.forEach((node) => {
      if (node.source === "syntax") fromSyntax.push(node.name);
      visit(node.children ?? []);
    });
    visit(outline.symbols);
    assert.deepEqual(fromSyntax, ["_is_console", "WindowsConsole", "write"]);
    const root = await answer(client, "typeHierarchy", { repo: "py", symbol: "WindowsConsole" });
    assert.equal(root.source, "syntax");
    assert.equal(root.line, 10);
  });

  test("an unknown name says what to try next", async () => {
    const result = await client.callTool({ name: "goToDefinition", arguments: { repo: "py", symbol: "NoSuchThing" } });
    assert.equal(result.isError, true);
    assert.match(result.content[0].text, /no symbol named 'NoSuchThing'.*searchCode/);
    assert.doesNotMatch(result.content[0].text, /full SCIP symbol/);
  });
});
