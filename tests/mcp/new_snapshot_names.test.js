// Names on a new snapshot, through the real binaries: the first goToDefinition
// after a run that added, removed and renamed declarations answers from that
// run's snapshot, in the session that was open through the run and in one
// started after it, and so does a snapshot written before the store kept its
// declarations' spellings (and the run that follows it).
"use strict";

const { describe, test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const childProcess = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { Client } = require("@modelcontextprotocol/sdk/client/index.js");
const { StdioClientTransport } = require("@modelcontextprotocol/sdk/client/stdio.js");
const { DRAVIK, answer, commitTree, dravikEnv, indexTree } = require("../node/support.js");

const FIRST = {
  "shop/ledger.py": [
    "class Ledger:",
    "    def settle(self):",
    "        return 0",
    "",
    "def old_total(rows):",
    "    return len(rows)",
    "",
  ].join("\n"),
  "web/order.ts": "export function buildOrder(x: number): number {\n  return x;\n}\n",
};

// old_total renamed, buildOrder removed, Cart.total added in a new file, and
// Ledger moved down two lines.
const SECOND = {
  "shop/ledger.py": [
    "import os",
    "",
    "class Ledger:",
    "    def settle(self):",
    "        return 0",
    "",
    "def new_total(rows):",
    "    return len(rows)",
    "",
  ].join("\n"),
  "web/order.ts": "export const unit = 1;\n",
  "web/cart.ts": "export class Cart {\n  total(): number {\n    return 0;\n  }\n}\n",
};

const THIRD = {
  "shop/ledger.py": SECOND["shop/ledger.py"] + "def audit_rows(rows):\n    return rows\n",
};

async function session(env) {
  const client = new Client({ name: "dravik-test", version: "1.0.0" });
  await client.connect(new StdioClientTransport({ command: DRAVIK, args: ["mcp"], env, stderr: "inherit" }));
  return client;
}

// "path:line" of each definition goToDefinition gives for `symbol`, or the
// text of its refusal.
async function definitions(client, symbol) {
  const result = await client.callTool({ name: "goToDefinition", arguments: { repo: "moving", symbol } });
  if (result.isError) return `refused: ${result.content[0].text}`;
  return result.structuredContent.definitions.map((site) => `${site.path}:${site.line}`);
}

async function expectAnswers(client, table) {
  for (const [symbol, expected] of table) {
    const found = await definitions(client, symbol);
    if (expected === null) {
      assert.ok(typeof found === "string" || found.length === 0, `${symbol}: ${JSON.stringify(found)}`);
    } else {
      assert.deepEqual(found, expected, symbol);
    }
  }
}

// The file of the live snapshot of `slug`, which its directory's pointer names.
function liveSnapshot(env, slug) {
  const dir = path.join(env.DRAVIK_HOME, "scip", "local", slug, "main");
  return path.join(dir, fs.readFileSync(path.join(dir, "current"), "utf8").trim());
}

const AFTER_SECOND = [
  ["new_total", ["shop/ledger.py:7"]],
  ["old_total", null],
  ["buildOrder", null],
  ["Cart.total", ["web/cart.ts:2"]],
  ["cart.Cart", ["web/cart.ts:1"]],
  ["Ledger.settle", ["shop/ledger.py:4"]],
  ["ledger", ["shop/ledger.py:3"]],
];

describe("names on a new snapshot over dravik mcp", () => {
  let scratch;
  let env;
  let repo;
  let open;

  before(async () => {
    assert.ok(DRAVIK, "DRAVIK_BIN names the program under test");
    scratch = fs.mkdtempSync(path.join(os.tmpdir(), "dravik-new-snapshot-"));
    env = await dravikEnv(scratch);
    repo = path.join(scratch, "moving");
    commitTree(repo, FIRST);
    indexTree(env, repo, "--no-scip", "--no-semantic");
    open = await session(env);
  });

  after(async () => {
    await open?.close();
    if (scratch) fs.rmSync(scratch, { recursive: true, force: true });
  });

  test("the first call after a run answers from the run's snapshot", async () => {
    await expectAnswers(open, [
      ["old_total", ["shop/ledger.py:5"]],
      ["buildOrder", ["web/order.ts:1"]],
      ["Ledger.settle", ["shop/ledger.py:2"]],
      ["new_total", null],
    ]);
    fs.rmSync(path.join(repo, "web/order.ts"));
    commitTree(repo, SECOND);
    indexTree(env, repo, "--no-scip", "--no-semantic");
    await expectAnswers(open, AFTER_SECOND);
    const fresh = await session(env);
    try {
      await expectAnswers(fresh, AFTER_SECOND);
    } finally {
      await fresh.close();
    }
  });

  test("a snapshot without stored spellings answers alike, and so does the run after it", async () => {
    const db = liveSnapshot(env, "moving");
    childProcess.execFileSync("sqlite3", [db, "DROP TABLE syntax_spellings"]);
    let fresh = await session(env);
    try {
      await expectAnswers(fresh, AFTER_SECOND);
    } finally {
      await fresh.close();
    }
    commitTree(repo, THIRD);
    indexTree(env, repo, "--no-scip", "--no-semantic");
    fresh = await session(env);
    try {
      await expectAnswers(fresh, [...AFTER_SECOND, ["audit_rows", ["shop/ledger.py:9"]]]);
    } finally {
      await fresh.close();
    }
    await expectAnswers(open, [["audit_rows", ["shop/ledger.py:9"]], ["new_total", ["shop/ledger.py:7"]]]);
  });
});
