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

// hono's and zustand's shape: the package's subpath exports name build
// output that is not tracked; its modules are spelt by path.
const SUBPATHS = {
  "package.json": JSON.stringify({
    name: "hon",
    version: "1.0.0",
    exports: {
      ".": { types: "./dist/types/index.d.ts", import: "./dist/index.js" },
      "./cors": {
        types: "./dist/types/middleware/cors/index.d.ts",
        import: "./dist/middleware/cors/index.js",
        require: "./dist/cjs/middleware/cors/index.js",
      },
    },
  }),
  "tsconfig.json": '{"compilerOptions": {"target": "es2020", "module": "esnext", "moduleResolution": "bundler", "strict": true}, "include": ["src"]}',
  "src/index.ts": "export { Hono } from './hono';\n",
  "src/hono.ts": "export class Hono {\n  get(path: string): string {\n    return path;\n  }\n}\n",
  "src/vanilla.ts": "export type CreateStore = () => number;\n\nexport const createStore = (() => 1) as CreateStore;\n",
  "src/middleware/cors/index.ts": "export const cors = (origin: string): string => origin;\n",
};

// zod's shape: a namespace re-exported under an alias, a subpath export
// "./v4", and a test that augments that subpath's module.
const NAMESPACES = {
  "package.json": JSON.stringify({
    name: "zodish",
    version: "1.0.0",
    exports: {
      ".": { "@zodish/source": "./src/index.ts", import: "./index.js" },
      "./v4": { "@zodish/source": "./src/v4/index.ts", import: "./v4/index.js" },
    },
  }),
  "tsconfig.json": '{"compilerOptions": {"target": "es2020", "module": "esnext", "moduleResolution": "bundler", "strict": true}, "include": ["src"]}',
  "src/index.ts": [
    'import * as z from "./v3/external.js";',
    'export * from "./v3/external.js";',
    'export * as zz from "./v3/external.js";',
    "export { z };",
    "",
  ].join("\n"),
  "src/v3/external.ts": 'export * from "./types.js";\n',
  "src/v3/types.ts": 'export function string(): string {\n  return "v3";\n}\n',
  "src/v4/index.ts": 'export * from "./classic/index.js";\n',
  "src/v4/classic/index.ts": 'import * as z from "./external.js";\n\nexport { z };\nexport * from "./external.js";\n',
  "src/v4/classic/external.ts": 'export * from "./schemas.js";\n',
  "src/v4/classic/schemas.ts": 'export function string(): string {\n  return "v4";\n}\n\nexport interface ZodType {\n  kind: string;\n}\n',
  "src/v4/classic/tests/prototypes.test.ts": [
    'import * as z from "zodish/v4";',
    "",
    'declare module "zodish/v4" {',
    "  interface ZodType {",
    "    string(): string;",
    "  }",
    "}",
    "",
    "export const s = z.string();",
    "",
  ].join("\n"),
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
    indexRepos(env, scratch, [
      ["go", GO, false], ["cjs", COMMONJS, false], ["hon", SUBPATHS, true], ["zodish", NAMESPACES, true],
    ]);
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

  test("a module spelt by its path is followed by what it declares", async () => {
    for (const [symbol, expected, kind] of [
      ["src/hono.Hono", "src/hono.ts:1", "TYPE"],
      ["src/vanilla.createStore", "src/vanilla.ts:3", "TERM"], // not the type CreateStore
      ["src/hono.Hono.get", "src/hono.ts:2", "METHOD"],
      ["src/hono", "src/hono.ts:1", "NAMESPACE"], // the module itself
    ]) {
      const found = await answer(client, "goToDefinition", { repo: "hon", symbol });
      assert.equal(place(found.definitions[0]), expected, symbol);
      assert.equal(found.kind, kind, symbol);
    }
  });

  test("a subpath export names a package of its own, built or not", async () => {
    for (const [repo, symbol, expected] of [
      ["hon", "hon/cors.cors", "src/middleware/cors/index.ts:1"],
      ["zodish", "zodish/v4.string", "src/v4/classic/schemas.ts:1"], // not the test's declare module
    ]) {
      const found = await answer(client, "goToDefinition", { repo, symbol });
      assert.equal(place(found.definitions[0]), expected, symbol);
      assert.match(found.resolvedAs, /binds under that name/, symbol);
    }
  });

  test("a name after a namespace a package binds is what the namespace's module binds", async () => {
    for (const [symbol, expected] of [
      ["z.string", "src/v3/types.ts:1"], // `import * as z` with `export { z }`
      ["zodish.z.string", "src/v3/types.ts:1"],
      ["zodish.zz.string", "src/v3/types.ts:1"], // `export * as zz`
      ["zodish/v4.z.string", "src/v4/classic/schemas.ts:1"],
    ]) {
      const found = await answer(client, "goToDefinition", { repo: "zodish", symbol });
      assert.equal(place(found.definitions[0]), expected, symbol);
      assert.equal(found.kind, "FUNCTION", symbol);
    }
  });
});
