// callHierarchy's call sites as a language server gives them, through the
// official SDK client over `dravik mcp`: a call site is a call, `new` or a
// decorator in the syntax tree, never another reference (an `except`
// clause, a bare argument, an annotation, an assignment, a type use, an
// import or re-export line); a caller inside a test is the test function;
// every site of a caller is reachable, page by page.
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

// The calls of `ping` in `many_calls`, one a line: more than one entry shows.
const PINGS = 45;

const PYTHON = {
  "pkg/__init__.py": "",
  "pkg/errors.py": [
    "class NoAppError(Exception):",
    "    pass",
    "",
    "",
    "class NullSession:",
    "    def __init__(self, app=None):",
    "        self.app = app",
    "",
    "",
    "def find_app(name) -> NullSession:",
    "    if not name:",
    "        raise NoAppError(name)", // 12: a call
    "    return NullSession(name)", // 13: a call
    "",
  ].join("\n"),
  "pkg/app.py": [
    "from .errors import NoAppError, NullSession, find_app",
    "",
    "",
    "def register(f):",
    "    return f",
    "",
    "",
    "class App:",
    "    null_session_class = NullSession", // 9: an assignment
    "",
    "    @property",
    "    def name(self):",
    "        return self._name",
    "",
    "    @name.setter",
    "    def name(self, value):", // 16: the setter's own def
    "        self._name = value",
    "",
    "    def load(self):",
    "        try:",
    "            return find_app(self.name)", // 21: a call
    "        except NoAppError:", // 22: an except clause
    "            return NullSession()", // 23: a call
    "",
    "",
    "@register", // 26: a decorator applied
    "def handler(session: NullSession) -> NullSession:", // 27: annotations
    "    return session",
    "",
    "",
    "def ping():",
    "    return 1",
    "",
    "",
    "def many_calls():",
    ...Array.from({ length: PINGS }, () => "    ping()"), // 36 on
    "",
  ].join("\n"),
  "tests/test_app.py": [
    "import pytest",
    "",
    "from pkg.app import App",
    "from pkg.errors import NoAppError, find_app",
    "",
    "",
    "def test_missing():",
    "    with pytest.raises(NoAppError):", // 8: a bare argument
    '        find_app("")', // 9: a call from the test function
    "    App().load()",
    "",
  ].join("\n"),
};

const TS = {
  "package.json": '{"name": "calls", "version": "1.0.0"}',
  "tsconfig.json":
    '{"compilerOptions": {"target": "es2020", "module": "commonjs", "strict": true, "experimentalDecorators": true}, "include": ["src"]}',
  "src/errors.ts": [
    "export class NotFound extends Error {}",
    "export interface Store {",
    "  get(key: string): string;",
    "}",
    "export function triggerRef(ref: object): void {}",
    "export function decorate(target: unknown, key: string): void {}",
    "",
  ].join("\n"),
  "src/index.ts": ['export { triggerRef } from "./errors";', ""].join("\n"), // a re-export
  "src/use.ts": [
    'import { NotFound, Store, triggerRef, decorate } from "./errors";',
    "",
    "export class Service {",
    "  @decorate", // 4: a decorator applied
    "  run(store: Store): string {", // 5: a type use
    "    triggerRef(store);", // 6: a call
    '    if (!store.get("k")) throw new NotFound();', // 7: new
    '    return store.get("k");',
    "  }",
    "}",
    "",
    "export function check(e: unknown): boolean {",
    "  const kind = NotFound;", // 13: an assignment
    "  triggerRef(kind);", // 14: a call
    "  return e instanceof NotFound;", // 15: a type test
    "}",
    "",
  ].join("\n"),
};

// --- helpers -----------------------------------------------------------------------

// "caller name: site lines" for each caller of an answer's first level.
const callers = (calls) =>
  calls.incoming.map((caller) => `${caller.name}: ${caller.sites.map((site) => site.line).join(",")}`);

// --- the tests -----------------------------------------------------------------------

describe("call sites as a language server gives them", () => {
  let scratch;
  let client;

  before(async () => {
    assert.ok(DRAVIK, "DRAVIK_BIN names the program under test");
    scratch = fs.mkdtempSync(path.join(os.tmpdir(), "dravik-call-sites-"));
    const env = await dravikEnv(scratch);
    indexRepos(env, scratch, [["py", PYTHON, true], ["ts", TS, true]]);
    client = new Client({ name: "dravik-test", version: "1.0.0" });
    await client.connect(new StdioClientTransport({ command: DRAVIK, args: ["mcp"], env, stderr: "inherit" }));
    // Listed once, the tools' output schemas check every answer below.
    await client.listTools();
  });

  after(async () => {
    await client?.close();
    if (scratch) fs.rmSync(scratch, { recursive: true, force: true });
  });

  test("a reference is no call: only calls, `new` and decorators are call sites", async () => {
    for (const [repo, symbol, expected] of [
      // Not `except NoAppError`, not `pytest.raises(NoAppError)`.
      ["py", "NoAppError", ["find_app: 12"]],
      // Not the annotations, not `null_session_class = NullSession`.
      ["py", "NullSession", ["load: 23", "find_app: 13"]],
      // A caller inside a test is the test function.
      ["py", "find_app", ["load: 21", "test_missing: 9"]],
      // Reading a property runs it (`self.name`); neither the setter's own
      // def nor `@name.setter` does.
      ["py", "App.name", ["load: 21"]],
      // Not the import line, not the re-export in index.ts.
      ["ts", "triggerRef", ["run: 6", "check: 14"]],
      // `new`, not the assignment, not instanceof.
      ["ts", "NotFound", ["run: 7"]],
      // An interface is used as a type, never called.
      ["ts", "Store", []],
    ]) {
      const calls = await answer(client, "callHierarchy", { repo, symbol, direction: "incoming" });
      assert.deepEqual(callers(calls), expected, `${repo} ${symbol}: ${JSON.stringify(calls.incoming)}`);
      assert.equal(calls.incomingTotal, expected.length, symbol);
    }
  });

  test("a decorator applied is a call from the code around it", async () => {
    for (const [repo, symbol, line] of [["py", "register", 26], ["ts", "decorate", 4]]) {
      const calls = await answer(client, "callHierarchy", { repo, symbol, direction: "incoming" });
      const lines = calls.incoming.flatMap((caller) => caller.sites.map((site) => site.line));
      assert.deepEqual(lines, [line], `${repo} ${symbol}: ${JSON.stringify(calls.incoming)}`);
    }
  });

  test("every call site is reachable: a caller with many sites spans entries, page by page", async () => {
    const expected = Array.from({ length: PINGS }, (_, i) => 36 + i);
    const whole = await answer(client, "callHierarchy", { repo: "py", symbol: "ping", direction: "incoming" });
    assert.deepEqual(whole.incoming.map((entry) => [entry.name, entry.siteCount, entry.siteOffset ?? 0, entry.sites.length]),
      [["many_calls", PINGS, 0, 40], ["many_calls", PINGS, 40, PINGS - 40]]);
    assert.equal(whole.incomingTotal, 2);
    assert.equal(whole.truncated, false);
    // One entry a page: the second page holds the rest.
    const lines = [];
    let offset = 0;
    for (let pages = 0; offset !== null; ++pages) {
      assert.ok(pages < 3, "paging ends");
      const page = await answer(client, "callHierarchy",
        { repo: "py", symbol: "ping", direction: "incoming", limit: 1, offset });
      lines.push(...page.incoming.flatMap((entry) => entry.sites.map((site) => site.line)));
      assert.equal(page.truncated, page.nextOffset !== null);
      offset = page.nextOffset;
    }
    assert.deepEqual(lines, expected);
  });
});
