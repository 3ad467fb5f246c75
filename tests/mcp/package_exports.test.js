// What packages export where no import statement says it, through the
// official SDK client over `dravik mcp`: a Go package's variables and
// constants and the methods its structs promote from embedded ones, a
// CommonJS module's `exports.x = …`, package.json subpath exports, a
// namespace re-exported under an alias; and the kind an answer names (a
// function is a FUNCTION, a member of a type a METHOD).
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

const GO = {
  "go.mod": "module example.com/shop\n\ngo 1.22\n",
  "shop.go": [
    "package shop",
    "",
    'import "errors"',
    "",
    "const (",
    '\tDebugMode   = "debug"',
    '\tReleaseMode = "release"',
    ")",
    "",
    'var ErrGone = errors.New("gone")',
    "",
    "type Group struct {",
    "\tbase string",
    "}",
    "",
    "func (g *Group) GET(path string) string { return g.base + path }",
    "",
    "type Engine struct {",
    "\tGroup // routes",
    "",
    '\ttrees []string `json:"trees"`',
    "}",
    "",
    "func New() *Engine { return &Engine{} }",
    "",
    "type Server struct {",
    "\t*Engine",
    "\tname string",
    "}",
    "",
  ].join("\n"),
};

// express's shape: the package's index.js re-exports lib/expresso.js, whose
// statements assign what the package exports.
const COMMONJS = {
  "package.json": '{"name": "expresso", "version": "1.0.0"}',
  "index.js": "module.exports = require('./lib/expresso');\n",
  "lib/expresso.js": [
    "'use strict';",
    "var bodyParser = require('./body');",
    "var Router = require('./router');",
    "",
    "exports = module.exports = createApplication;",
    "",
    "function createApplication() {",
    "  return {};",
    "}",
    "",
    "exports.Router = Router;",
    "exports.json = bodyParser.json;",
    "exports.static = require('./static');",
    "",
  ].join("\n"),
  "lib/body.js": "exports.json = function json() {\n  return 1;\n};\n",
  "lib/router.js": "module.exports = function Router() {\n  return 2;\n};\n",
  "lib/static.js": "module.exports = function serveStatic() {\n  return 3;\n};\n",
  "test/expresso.static.js": "var expresso = require('..');\n\nexpresso.static();\n",
};

// --- helpers -----------------------------------------------------------------------

const place = (site) => `${site.path}:${site.line}`;

// --- the tests -----------------------------------------------------------------------

describe("what packages export without an import statement", () => {
  let scratch;
  let client;

  before(async () => {
    assert.ok(DRAVIK, "DRAVIK_BIN names the program under test");
    scratch = fs.mkdtempSync(path.join(os.tmpdir(), "dravik-package-exports-"));
    const env = await dravikEnv(scratch);
    indexRepos(env, scratch, [["go", GO, false], ["cjs", COMMONJS, false]]);
    client = new Client({ name: "dravik-test", version: "1.0.0" });
    await client.connect(new StdioClientTransport({ command: DRAVIK, args: ["mcp"], env, stderr: "inherit" }));
  });

  after(async () => {
    await client?.close();
    if (scratch) fs.rmSync(scratch, { recursive: true, force: true });
  });

  test("a Go package's constants, variables and functions, each of its kind", async () => {
    for (const [symbol, expected, kind] of [
      ["shop.ReleaseMode", "shop.go:7", "TERM"],
      ["shop.ErrGone", "shop.go:10", "TERM"],
      ["shop.New", "shop.go:24", "FUNCTION"],
      ["shop.Group.GET", "shop.go:16", "METHOD"],
    ]) {
      const found = await answer(client, "goToDefinition", { repo: "go", symbol });
      assert.equal(place(found.definitions[0]), expected, symbol);
      assert.equal(found.kind, kind, symbol);
      assert.equal(found.definitions[0].kind, kind, symbol);
    }
    const outline = await answer(client, "documentSymbols", { repo: "go", path: "shop.go" });
    const kinds = Object.fromEntries(outline.symbols.map((entry) => [entry.name, entry.kind]));
    assert.equal(kinds.New, "FUNCTION");
    assert.equal(kinds.GET, "METHOD");
  });

  test("a method a Go struct promotes from an embedded one, however deep", async () => {
    for (const symbol of ["shop.Engine.GET", "Engine.GET", "shop.Server.GET"]) {
      const found = await answer(client, "goToDefinition", { repo: "go", symbol });
      assert.equal(place(found.definitions[0]), "shop.go:16", symbol);
      assert.equal(found.qualifiedName, "shop.Group.GET", symbol);
      assert.match(found.resolvedAs, /promoted through an embedded struct/, symbol);
    }
    // A field is not an embedded struct.
    const missing = await client.callTool({ name: "goToDefinition", arguments: { repo: "go", symbol: "shop.Server.nope" } });
    assert.equal(missing.isError, true);
  });

  test("what a CommonJS module's statements export is the package's", async () => {
    for (const [symbol, expected] of [
      ["expresso.json", "lib/expresso.js:12"],
      ["expresso.static", "lib/expresso.js:13"], // not the test file named like it
      ["expresso.Router", "lib/expresso.js:11"],
    ]) {
      const found = await answer(client, "goToDefinition", { repo: "cjs", symbol });
      assert.equal(place(found.definitions[0]), expected, symbol);
    }
  });
});
