// Answers as a language server gives them, through the official SDK client
// over `dravik mcp`: a package-level name follows what the package's
// __init__.py, index file or package.json entry binds (imports, aliases,
// re-exports, star imports, another package of the workspace), and a name
// after it is a member of what it binds; a class stands with its
// constructor; every tool answers for the one best symbol of a name; a C
// prototype stands for its definition.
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

const PYTHON = {
  // The distribution is spelt as a class of the package is.
  "pyproject.toml": '[project]\nname = "Webkit"\nversion = "1.0"\n',
  "src/webkit/__init__.py": [
    "from .sessions import Session",
    "from .api import get as fetch, request",
    "from .app import *",
    "",
    '__all__ = ["Session", "fetch", "request", "url_for", "Flask"]',
    "from .types import Strict",
    "",
  ].join("\n"),
  // SCIP indexes only the alias; the class is the syntax baseline's.
  "src/webkit/types.py": [
    "from typing import TYPE_CHECKING",
    "",
    "if TYPE_CHECKING:",
    "    Strict = bool",
    "else:",
    "",
    "    class Strict:",
    "        def check(self):",
    "            return True",
    "",
  ].join("\n"),
  // A stub that says otherwise: the module's own bindings count.
  "src/webkit/__init__.pyi": "from .sessions import Session as request\n",
  "src/webkit/sessions.py": [
    "from .base import BaseSession",
    "",
    "",
    "class Session(BaseSession):",
    "    def request(self, url):",
    "        return url",
    "",
  ].join("\n"),
  "src/webkit/base.py": [
    "class BaseSession:",
    "    def close(self):",
    "        pass",
    "",
    "    api = None",
    "",
  ].join("\n"),
  "src/webkit/api.py": [
    "from .sessions import Session",
    "",
    "",
    "def request(method, url):",
    "    return Session().request(url)",
    "",
    "",
    "def get(url):",
    '    return request("get", url)',
    "",
  ].join("\n"),
  "src/webkit/app.py": [
    "from .helpers import url_for",
    "from .base import BaseSession",
    "",
    "class Flask:",
    "    def url_for(self, name):",
    "        return url_for(name)",
    "",
    "",
    "class Group:",
    "    def command(self, f):",
    "        def decorator(f):",
    "            return f",
    "        return decorator(f)",
    "",
    "    def group(self, f):",
    "        def decorator(f):",
    "            return f",
    "        return decorator(f)",
    "",
    "",
    "class Webkit(BaseSession):",
    "    def url_for(self, name):",
    "        return name",
    "",
  ].join("\n"),
  "src/webkit/page.py": [
    "class Page:",
    "    @property",
    "    def title(self):",
    '        return "t"',
    "",
    "    @title.setter",
    "    def title(self, value):",
    "        pass",
    "",
    "",
    "def show(page: Page):",
    "    page.title = page.title.upper()",
    "",
  ].join("\n"),
  "tests/conftest.py": "def app():\n    return 1\n\n\napp()\n",
  // A test's own class named like the package's, which it derives from, and
  // one that overrides what it inherits.
  "tests/test_app.py": [
    "from webkit import app",
    "",
    "",
    "def test_api():",
    "    class Webkit(app.Webkit):",
    "        api = 1",
    "",
    "    assert Webkit.api == 1",
    "",
    "",
    "class QuietSession(app.BaseSession):",
    "    def close(self):",
    "        pass",
    "",
  ].join("\n"),
  // examples/demo holds a package: an import root of its own.
  "examples/demo/demoapp/__init__.py": "",
  "examples/demo/tests/conftest.py": "def app():\n    return 2\n\n\napp()\n",
  "src/webkit/helpers.py": [
    "def url_for(name):",
    "    return name",
    "",
    "",
    "def quote_all(values):",
    "    quote = lambda value: repr(value)",
    "    return [quote(v) for v in values] + [quote(None)]",
    "",
  ].join("\n"),
};

const TS = {
  "package.json": '{"name": "strkit", "version": "1.0.0"}',
  "tsconfig.json": '{"compilerOptions": {"target": "es2020", "module": "commonjs", "strict": true}, "include": ["src"]}',
  "src/index.ts": [
    'export { _endsWith as endsWith, Client } from "./lib/client";',
    'export * from "./lib/util";',
    'export { default as Parser } from "./lib/parser";',
    "",
  ].join("\n"),
  "src/lib/client.ts": [
    "export function _endsWith(a: string, b: string): boolean {",
    "  return a.endsWith(b);",
    "}",
    "",
    "export class Client {",
    "  constructor(readonly base: string) {}",
    "  get(path: string): string {",
    "    return this.base + path;",
    "  }",
    "}",
    "",
  ].join("\n"),
  "src/lib/util.ts": [
    "export function join(a: string, b: string): string {",
    "  return a + b;",
    "}",
    "",
    "export const handlers = {",
    "  get: (target: object, key: string) => Reflect.get(target, key),",
    "};",
    "",
  ].join("\n"),
  "src/lib/parser.ts": [
    "export default class Parser {",
    "  parse(text: string): string {",
    "    return text;",
    "  }",
    "}",
    "",
  ].join("\n"),
  "src/use.ts": [
    'import { Client, endsWith } from "./index";',
    "",
    "export function main(): boolean {",
    '  const first = new Client("x");',
    '  const second = new Client("y");',
    '  return endsWith(first.get("a"), second.get("b"));',
    "}",
    "",
  ].join("\n"),
};

// A workspace of two packages, each named by its package.json: the entry of
// @ws/core is none of the files its fields name (nothing is built), so its
// src/index.ts; that of @ws/app is its "source". The app re-exports the core
// and augments one of its interfaces.
const WORKSPACE = {
  "package.json": '{"name": "ws-root", "private": true}',
  "pnpm-workspace.yaml": 'packages:\n  - "packages/*"\n',
  "packages/core/package.json":
    '{"name": "@ws/core", "version": "1.0.0", "main": "dist/index.js", "types": "dist/index.d.ts"}',
  "packages/core/src/index.ts": 'export { Store } from "./store";\nexport type { Options } from "./store";\n',
  "packages/core/src/store.ts": [
    "export interface Options {",
    "  base: string;",
    "}",
    "",
    "export class Store {",
    "  constructor(readonly options: Options) {}",
    "  get(key: string): string {",
    "    return this.options.base + key;",
    "  }",
    "}",
    "",
  ].join("\n"),
  "packages/app/package.json":
    '{"name": "@ws/app", "version": "1.0.0", "source": "lib/main.ts", "exports": {".": {"import": "./dist/main.mjs"}}}',
  "packages/app/lib/main.ts": [
    'import { Store } from "@ws/core";',
    "",
    'export * from "@ws/core";',
    "",
    'declare module "@ws/core" {',
    "  interface Options {",
    "    verbose?: boolean;",
    "  }",
    "}",
    "",
    "export function start(): string {",
    '  return new Store({ base: "/" }).get("x");',
    "}",
    "",
  ].join("\n"),
};

const C = {
  "include/arena_externs.h": [
    "typedef struct arena_s arena_t;",
    "void *arena_palloc(arena_t *arena, unsigned long usize,",
    "    unsigned long alignment, int zero);",
    "",
  ].join("\n"),
  "src/arena.c": [
    '#include "arena_externs.h"',
    "",
    "void *",
    "arena_palloc(arena_t *arena, unsigned long usize, unsigned long alignment, int zero) {",
    "  return arena;",
    "}",
    "",
  ].join("\n"),
};

// --- helpers -----------------------------------------------------------------------

const place = (site) => `${site.path}:${site.line}`;
const others = (found) => (found.otherMatches ?? []).map((match) => match.qualifiedName);

// --- the tests -----------------------------------------------------------------------

describe("answers as precise as a language server's", () => {
  let scratch;
  let client;

  before(async () => {
    assert.ok(DRAVIK, "DRAVIK_BIN names the program under test");
    scratch = fs.mkdtempSync(path.join(os.tmpdir(), "dravik-package-names-"));
    const env = await dravikEnv(scratch);
    indexRepos(env, scratch, [["py", PYTHON, true], ["ts", TS, true], ["ws", WORKSPACE, true], ["c", C, false]]);
    client = new Client({ name: "dravik-test", version: "1.0.0" });
    await client.connect(new StdioClientTransport({ command: DRAVIK, args: ["mcp"], env, stderr: "inherit" }));
    // Listed once, the tools' output schemas check every answer below.
    await client.listTools();
  });

  after(async () => {
    await client?.close();
    if (scratch) fs.rmSync(scratch, { recursive: true, force: true });
  });

  test("a package-level name is what the package's module binds to it", async () => {
    for (const [repo, symbol, expected] of [
      ["py", "webkit.Session", "src/webkit/sessions.py:4"],
      ["py", "webkit.fetch", "src/webkit/api.py:8"], // `get as fetch`
      ["py", "webkit.request", "src/webkit/api.py:4"], // not Session.request, nor the stub's
      ["py", "webkit.Flask", "src/webkit/app.py:4"], // through `from .app import *`
      ["py", "webkit.url_for", "src/webkit/helpers.py:1"], // app's import, not Flask.url_for
      ["ts", "strkit.endsWith", "src/lib/client.ts:1"], // `_endsWith as endsWith`
      ["ts", "strkit.Client", "src/lib/client.ts:5"],
      ["ts", "strkit.join", "src/lib/util.ts:1"], // `export *`
      ["ts", "strkit.Parser", "src/lib/parser.ts:1"], // `default as Parser`
      ["ts", "src.endsWith", "src/lib/client.ts:1"], // the module by its directory
    ]) {
      const found = await answer(client, "goToDefinition", { repo, symbol });
      assert.equal(place(found.definitions[0]), expected, symbol);
      assert.match(found.resolvedAs, /binds under that name/, symbol);
    }
    // A name the module does not bind is none of its modules' names.
    const missing = await client.callTool({ name: "goToDefinition", arguments: { repo: "py", symbol: "webkit.join" } });
    assert.equal(missing.isError, true);
  });

  test("a name after a package-level name is a member of what the package binds", async () => {
    for (const [repo, symbol, expected] of [
      ["py", "webkit.Session.request", "src/webkit/sessions.py:5"],
      ["py", "webkit.Session.close", "src/webkit/base.py:2"], // inherited
      ["py", "webkit.Flask.url_for", "src/webkit/app.py:5"], // through `from .app import *`
      ["py", "webkit.Strict.check", "src/webkit/types.py:8"], // a class SCIP skipped
      ["ts", "strkit.Client.get", "src/lib/client.ts:7"],
      ["ws", "@ws/core.Store.get", "packages/core/src/store.ts:7"],
    ]) {
      const found = await answer(client, "goToDefinition", { repo, symbol });
      assert.equal(place(found.definitions[0]), expected, symbol);
      assert.match(found.resolvedAs, /is a member of what .* binds as/, symbol);
    }
    // A class's inherited member by the class's name alone.
    const inherited = await answer(client, "goToDefinition", { repo: "py", symbol: "Session.close" });
    assert.equal(place(inherited.definitions[0]), "src/webkit/base.py:2");
  });

  test("a name spelt with a class's case means the class, not the package of another case", async () => {
    // The distribution "Webkit" is the package webkit, whose __init__.py binds url_for.
    const found = await answer(client, "goToDefinition", { repo: "py", symbol: "Webkit.url_for" });
    assert.equal(place(found.definitions[0]), "src/webkit/app.py:22");
    assert.equal(found.resolvedAs, undefined);
    assert.equal(place((await answer(client, "goToDefinition", { repo: "py", symbol: "webkit.url_for" })).definitions[0]),
      "src/webkit/helpers.py:1");
    // What the class inherits, not the module `from .api import` names under the distribution,
    // nor the member of a test's class of that name.
    const inherited = await answer(client, "goToDefinition", { repo: "py", symbol: "Webkit.api" });
    assert.equal(place(inherited.definitions[0]), "src/webkit/base.py:5");
    // A test's class that overrides what it inherits means its own.
    const own = await answer(client, "goToDefinition", { repo: "py", symbol: "QuietSession.close" });
    assert.equal(place(own.definitions[0]), "tests/test_app.py:12");
  });

  test("every package.json of a workspace names its package and its entry", async () => {
    for (const [symbol, expected] of [
      ["@ws/core.Store", "packages/core/src/store.ts:5"],
      ["@ws/app.Store", "packages/core/src/store.ts:5"], // re-exported from the other package
      ["@ws/app.start", "packages/app/lib/main.ts:11"], // the entry "source" names
      ["@ws/core.Options", "packages/core/src/store.ts:1"], // not the augmentation in the app
    ]) {
      const found = await answer(client, "goToDefinition", { repo: "ws", symbol });
      assert.equal(place(found.definitions[0]), expected, symbol);
      assert.match(found.resolvedAs, /binds under that name/, symbol);
    }
  });

  test("an import's alias is a reference of the name it imports, and so is the alias in __all__", async () => {
    const references = await answer(client, "findReferences", { repo: "py", path: "src/webkit/api.py", line: 8 });
    const imports = references.references.filter((site) => site.path === "src/webkit/__init__.py");
    assert.deepEqual(imports.map((site) => [site.line, site.character]), [[2, 17], [2, 24], [5, 23]]);
    const aliased = await answer(client, "goToDefinition", {
      repo: "py", path: "src/webkit/__init__.py", line: 2, character: 25,
    });
    assert.equal(place(aliased.definitions[0]), "src/webkit/api.py:8");
  });

  test("reading or setting a property calls it", async () => {
    const calls = await answer(client, "callHierarchy", { repo: "py", symbol: "Page.title", direction: "incoming" });
    assert.deepEqual(calls.incoming.map((caller) => [caller.name, caller.sites.map((site) => site.character)]),
      [["show", [9, 22]]]);
  });

  test("modules of one name in different roots keep their own uses", async () => {
    const symbols = new Set();
    for (const file of ["tests/conftest.py", "examples/demo/tests/conftest.py"]) {
      const references = await answer(client, "findReferences", { repo: "py", path: file, line: 1, character: 4 });
      symbols.add(references.symbol);
      assert.deepEqual(references.references.map(place), [`${file}:1`, `${file}:5`]);
    }
    assert.equal(symbols.size, 1, "the indexer gives both one symbol");
  });

  test("a class stands with its constructor: new X() is a use and a call of X", async () => {
    const references = await answer(client, "findReferences", { repo: "ts", symbol: "Client" });
    const uses = references.references.filter((site) => site.path === "src/use.ts").map((site) => site.line);
    assert.deepEqual(uses, [1, 4, 5]);
    // The constructor's own definition is no reference of the class.
    assert.ok(!references.references.some((site) => site.path === "src/lib/client.ts" && site.line === 6));
    const calls = await answer(client, "callHierarchy", { repo: "ts", symbol: "Client", direction: "incoming" });
    const main = calls.incoming.find((caller) => caller.name === "main");
    assert.ok(main, JSON.stringify(calls.incoming));
    assert.deepEqual(main.sites.map((site) => site.line), [4, 5]);
  });

  test("one name, one symbol in every tool: a class's member before an object literal's", async () => {
    const expected = "src.lib.client.ts.Client.get";
    const definition = await answer(client, "goToDefinition", { repo: "ts", symbol: "get" });
    assert.equal(definition.qualifiedName, expected);
    assert.ok(others(definition).includes("handlers.get"), JSON.stringify(definition.otherMatches));
    const references = await answer(client, "findReferences", { repo: "ts", symbol: "get" });
    assert.equal(references.qualifiedName, expected);
    const calls = await answer(client, "callHierarchy", { repo: "ts", symbol: "get", direction: "incoming" });
    assert.equal(calls.qualifiedName, expected);
    assert.deepEqual(calls.incoming.map((caller) => caller.name), ["main"]);
  });

  test("functions of one name nested in different methods have uses of their own", async () => {
    for (const [symbol, lines] of [["Group.command.decorator", [11, 13]], ["Group.group.decorator", [16, 18]]]) {
      const references = await answer(client, "findReferences", { repo: "py", symbol });
      assert.equal(references.qualifiedName, symbol);
      assert.deepEqual(references.references.map((site) => site.line), lines, symbol);
    }
    // At a position, on the definition or a use: the function around it.
    for (const [line, character] of [[16, 12], [18, 15]]) {
      const references = await answer(client, "findReferences", {
        repo: "py", path: "src/webkit/app.py", line, character,
      });
      assert.equal(references.qualifiedName, "Group.group.decorator", `line ${line}`);
      assert.deepEqual(references.references.map((site) => site.line), [16, 18], `line ${line}`);
      const definition = await answer(client, "goToDefinition", {
        repo: "py", path: "src/webkit/app.py", line, character,
      });
      assert.equal(place(definition.definitions[0]), "src/webkit/app.py:16", `line ${line}`);
    }
  });

  test("a symbol local to its file: findReferences and callHierarchy answer for the same place", async () => {
    const place = { repo: "py", path: "src/webkit/helpers.py", line: 6, character: 4 };
    const references = await answer(client, "findReferences", place);
    assert.deepEqual(references.references.map((site) => site.line), [6, 7, 7]);
    const calls = await answer(client, "callHierarchy", { ...place, direction: "incoming" });
    assert.equal(calls.name, "quote");
    assert.deepEqual(calls.incoming.map((caller) => [caller.name, caller.siteCount]), [["quote_all", 2]]);
    assert.equal(calls.note, undefined);
  });

  test("a C prototype whose parameters wrap stands for the definition", async () => {
    const byName = await answer(client, "goToDefinition", { repo: "c", symbol: "arena_palloc" });
    assert.deepEqual(byName.definitions.map(place), ["src/arena.c:4", "include/arena_externs.h:2"]);
    for (const position of [{ path: "include/arena_externs.h", line: 2 },
      { path: "include/arena_externs.h", line: 2, character: 8 }]) {
      const found = await answer(client, "goToDefinition", { repo: "c", ...position });
      assert.equal(place(found.definitions[0]), "src/arena.c:4", JSON.stringify(position));
    }
  });
});
