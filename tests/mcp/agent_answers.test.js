// What the tools answer, as the protocol's official TypeScript SDK client
// receives it over `dravik mcp`: lists a page at a time with their total,
// places with their line of code and the definition around them, and the
// repository list an agent starts from. The tools answer for a small Python
// package indexed with SCIP by `dravik index`.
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
const { DRAVIK, commitTree, dravikEnv, indexTree } = require("../node/support.js");

// A function called from the code and from a test.
const BILLING = {
  "billing/__init__.py": "",
  "billing/tax.py": [
    "def vat(amount):",
    "    return amount * 0.2",
    "",
  ].join("\n"),
  "billing/invoice.py": [
    "from billing.tax import vat",
    "",
    "",
    "class Invoice:",
    "    def total(self, amount):",
    "        return amount + vat(amount)",
    "",
  ].join("\n"),
  "tests/test_tax.py": [
    "from billing.tax import vat",
    "",
    "",
    "def test_vat():",
    "    assert vat(10) == 2",
    "",
  ].join("\n"),
};

async function answer(client, name, args) {
  const result = await client.callTool({ name, arguments: args });
  assert.notEqual(result.isError, true, JSON.stringify(result.content));
  return result.structuredContent;
}

describe("tool answers over dravik mcp", () => {
  let scratch;
  let client;

  before(async () => {
    assert.ok(DRAVIK, "DRAVIK_BIN names the program under test");
    scratch = fs.mkdtempSync(path.join(os.tmpdir(), "dravik-answers-"));
    const env = await dravikEnv(scratch);
    const billing = path.join(scratch, "repos", "billing");
    commitTree(billing, BILLING);
    indexTree(env, billing, "--scip", "--no-semantic");
    client = new Client({ name: "dravik-test", version: "1.0.0" });
    await client.connect(new StdioClientTransport({ command: DRAVIK, args: ["mcp"], env, stderr: "inherit" }));
    // Listed once, the tools' output schemas check every answer below.
    await client.listTools();
  });

  after(async () => {
    await client?.close();
    if (scratch) fs.rmSync(scratch, { recursive: true, force: true });
  });

  test("getIndexStatus without arguments lists the repositories", async () => {
    const listing = await answer(client, "getIndexStatus", {});
    assert.equal(listing.total, 1);
    assert.equal(listing.truncated, false);
    const [billing] = listing.repositories;
    assert.equal(billing.repo, "billing");
    assert.equal(billing.language, "python");
    assert.equal(billing.scipState, "available");
    assert.equal(billing.freshness, "fresh");
    assert.deepEqual(billing.semantic.available, false);
    const status = await answer(client, "getIndexStatus", { repo: "billing" });
    assert.equal(status.tools.findReferences, "scip");
    assert.equal(status.tools.documentSymbols, "syntax+scip");
  });

  test("a list comes a page at a time with its total", async () => {
    const first = await answer(client, "findReferences", { repo: "billing", symbol: "vat", limit: 2 });
    assert.equal(first.total, 5);
    assert.equal(first.references.length, 2);
    assert.equal(first.truncated, true);
    assert.equal(first.nextOffset, 2);
    const rest = await answer(client, "findReferences",
      { repo: "billing", symbol: "vat", limit: 10, offset: first.nextOffset });
    assert.equal(rest.references.length, 3);
    assert.equal(rest.truncated, false);
    assert.equal(rest.nextOffset, null);
    // The definition, the code, then the test.
    const order = [...first.references, ...rest.references].map((place) => `${place.path}:${place.line}`);
    assert.deepEqual(order, ["billing/tax.py:1", "billing/invoice.py:1", "billing/invoice.py:6",
      "tests/test_tax.py:1", "tests/test_tax.py:5"]);
    const withoutTests = await answer(client, "findReferences",
      { repo: "billing", symbol: "vat", include_tests: false });
    assert.equal(withoutTests.total, 3);
  });

  test("places carry their line of code and the definition around them", async () => {
    const definition = await answer(client, "goToDefinition", { repo: "billing", symbol: "vat" });
    assert.equal(definition.definitions[0].code, "def vat(amount):");
    const references = await answer(client, "findReferences",
      { repo: "billing", symbol: "vat", path_prefix: "billing/invoice.py" });
    const call = references.references.find((place) => place.line === 6);
    assert.deepEqual({ code: call.code, enclosing: call.enclosing },
      { code: "return amount + vat(amount)", enclosing: "Invoice.total" });
    const callers = await answer(client, "callHierarchy",
      { repo: "billing", symbol: "vat", direction: "incoming" });
    assert.equal(callers.incomingTotal, 2);
    assert.deepEqual(callers.incoming.map((caller) => [caller.name, caller.code]),
      [["total", "def total(self, amount):"], ["test_vat", "def test_vat():"]]);
  });
});
