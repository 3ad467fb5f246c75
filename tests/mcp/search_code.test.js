// searchCode's query language as its description teaches it, through the
// official SDK client over `dravik mcp` and the real zoekt: every example
// the description gives, escapes inside a quoted phrase as outside one, the
// fix an error suggests, and the enclosing definition of every hit.
//
// Run by CTest with DRAVIK_BIN, NODE_PATH (the SDK) and zoekt on PATH.
"use strict";

const { describe, test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { Client } = require("@modelcontextprotocol/sdk/client/index.js");
const { StdioClientTransport } = require("@modelcontextprotocol/sdk/client/stdio.js");
const { DRAVIK, answer, dravikEnv, indexRepos } = require("../node/support.js");

const FILES = {
  "src/api.py": [
    "def request(method, url):",
    "    return '\"' + method",
    "",
    "",
    "def validate_email(address):",
    '    return request("GET", address)',
    "",
    "",
    "def reactive(value):",
    "    return value",
    "",
    "",
    "class Reactive:",
    "    def wrap(self):",
    "        return reactive(self)",
    "",
  ].join("\n"),
  "src/model.go": [
    "package model",
    "",
    "type Item struct {",
    "\tName string",
    "}",
    "",
    "func (i Item) Name() string {",
    "\treturn i.Name",
    "}",
    "",
  ].join("\n"),
  "tests/test_api.py": [
    "from src.api import validate_email",
    "",
    "",
    "def test_validate_email():",
    '    assert validate_email("a@b")',
    "",
  ].join("\n"),
};

const places = (found) => found.hits.map((hit) => `${hit.path}:${hit.line}`).sort();

describe("searchCode as its description teaches", () => {
  let scratch;
  let client;

  before(async () => {
    assert.ok(DRAVIK, "DRAVIK_BIN names the program under test");
    scratch = fs.mkdtempSync(path.join(os.tmpdir(), "dravik-search-code-"));
    const env = await dravikEnv(scratch);
    indexRepos(env, scratch, [["s", FILES, false]]);
    client = new Client({ name: "dravik-test", version: "1.0.0" });
    await client.connect(new StdioClientTransport({ command: DRAVIK, args: ["mcp"], env, stderr: "inherit" }));
    // Listed once, the tools' output schemas check every answer below.
    await client.listTools();
  });

  after(async () => {
    await client?.close();
    if (scratch) fs.rmSync(scratch, { recursive: true, force: true });
  });

  test("every form the description gives finds what it says", async () => {
    for (const [query, expected] of [
      ['"def validate_email"', ["src/api.py:5"]],
      // Escapes mean the same inside a phrase as outside it.
      ['"def request\\("', ["src/api.py:1"]],
      ['"Name\\(\\) string"', ["src/model.go:7"]], // not `Name string`
      ["reactive\\(", ["src/api.py:15", "src/api.py:9"]],
      ['"return \'\\""', ["src/api.py:2"]], // a quote character in a phrase
      ["Reactive case:yes", ["src/api.py:13"]],
      ["f:model Name", ["src/model.go:4", "src/model.go:7", "src/model.go:8"]],
      ["lang:python validate_email -f:test", ["src/api.py:5"]],
      ["validate_email -request", ["tests/test_api.py:1", "tests/test_api.py:4", "tests/test_api.py:5"]],
      ["(wrap or Item)", ["src/api.py:14", "src/model.go:3", "src/model.go:7"]],
    ]) {
      const found = await answer(client, "searchCode", { query, repo: "s" });
      assert.deepEqual(places(found), expected, query);
    }
  });

  test("a term that is no valid regular expression is searched for as literal text, and says so", async () => {
    for (const [query, literal, expected] of [
      ['"def request("', '"def request\\("', ["src/api.py:1"]],
      ["reactive( lang:python", "reactive\\( lang:python", ["src/api.py:15", "src/api.py:9"]],
    ]) {
      const found = await answer(client, "searchCode", { query, repo: "s" });
      assert.deepEqual(places(found), expected, query);
      assert.equal(found.resolvedAs,
        `no valid regular expression (missing closing )) — searched for as literal text: ${literal}`);
    }
    assert.equal((await answer(client, "searchCode", { query: "reactive\\(", repo: "s" })).resolvedAs, undefined);
    // A query zoekt cannot parse at all is searched for as the text it spells.
    const unparsed = await answer(client, "searchCode", { query: '"def request', repo: "s" });
    assert.match(unparsed.resolvedAs, /^zoekt cannot parse the query \(.*\) — searched for as literal text: /);
  });

  test("every hit carries its enclosing definition's name", async () => {
    const found = await answer(client, "searchCode", { query: "return", repo: "s" });
    const enclosing = Object.fromEntries(found.hits.filter((hit) => hit.path.endsWith(".py"))
      .map((hit) => [`${hit.path}:${hit.line}`, hit.enclosing]));
    assert.deepEqual(enclosing, {
      "src/api.py:2": "request",
      "src/api.py:6": "validate_email",
      "src/api.py:10": "reactive",
      "src/api.py:15": "Reactive.wrap",
    });
  });
});
