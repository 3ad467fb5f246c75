// The agent protocol with clients that nobody here wrote: the protocol's
// official TypeScript SDK over standard I/O against `dravik mcp` and over HTTP
// against the dashboard's /mcp (release 1.32 as most agents have it, and the
// 2.x client held to each protocol revision in turn), and the protocol's
// conformance suite against /mcp. The tools answer for a small Python package
// indexed with SCIP by `dravik index`.
//
// Run by CTest with:
//   DRAVIK_BIN        the dravik program under test
//   NODE_PATH         the SDK and the conformance suite, installed by setup.sh
//   MCP_CONFORMANCE   the conformance suite's program
// and the external indexers on PATH.
"use strict";

const { describe, test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const childProcess = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { Client } = require("@modelcontextprotocol/sdk/client/index.js");
const { StdioClientTransport } = require("@modelcontextprotocol/sdk/client/stdio.js");
const { StreamableHTTPClientTransport } = require("@modelcontextprotocol/sdk/client/streamableHttp.js");
const { ErrorCode } = require("@modelcontextprotocol/sdk/types.js");
const current = require("@modelcontextprotocol/client");
const { StdioClientTransport: CurrentStdioTransport } = require("@modelcontextprotocol/client/stdio");
const { DRAVIK, commitTree, dravikEnv, indexTree, exited, startDashboard, stopDashboard } =
  require("../node/support.js");

const CONFORMANCE = process.env.MCP_CONFORMANCE;

const TOOL_NAMES = [
  "documentSymbols", "goToDefinition", "findReferences", "callHierarchy", "typeHierarchy",
  "getIndexStatus", "searchCode", "semanticSearch", "blastRadius", "indexRepo",
];

// The conformance scenarios that need what this server does not offer; every
// other server scenario of the suite runs and must pass.
const NOT_APPLICABLE = {
  "logging-set-level": "needs the logging capability, which the server does not offer",
  "completion-complete": "needs the completions capability, which the server does not offer",
  "tools-call-simple-text": "calls the suite's own test tool",
  "tools-call-image": "calls the suite's own test tool (image content)",
  "tools-call-audio": "calls the suite's own test tool (audio content)",
  "tools-call-embedded-resource": "calls the suite's own test tool (embedded resources)",
  "tools-call-mixed-content": "calls the suite's own test tool (mixed content)",
  "tools-call-with-logging": "calls the suite's own test tool (log notifications)",
  "tools-call-error": "calls the suite's own test tool",
  "tools-call-with-progress": "calls the suite's own test tool (progress notifications)",
  "tools-call-sampling": "calls the suite's own test tool (sampling requests to the client)",
  "tools-call-elicitation": "calls the suite's own test tool (elicitation requests to the client)",
  "elicitation-sep1034-defaults": "calls the suite's own test tool (elicitation requests)",
  "elicitation-sep1330-enums": "calls the suite's own test tool (elicitation requests)",
  "json-schema-2020-12": "lists the suite's own test tool",
  "server-sse-polling": "calls the suite's own test tool, to watch an event stream the server never opens",
  "resources-list": "needs resources, which the server does not offer",
  "resources-read-text": "needs resources, which the server does not offer",
  "resources-read-binary": "needs resources, which the server does not offer",
  "resources-templates-read": "needs resources, which the server does not offer",
  "resources-subscribe": "needs resources, which the server does not offer",
  "resources-unsubscribe": "needs resources, which the server does not offer",
  "prompts-list": "needs prompts, which the server does not offer",
  "prompts-get-simple": "needs prompts, which the server does not offer",
  "prompts-get-with-args": "needs prompts, which the server does not offer",
  "prompts-get-embedded-resource": "needs prompts, which the server does not offer",
  "prompts-get-with-image": "needs prompts, which the server does not offer",
};
const CONFORMANCE_SCENARIOS = [
  "server-initialize", "ping", "tools-list", "dns-rebinding-protection", "server-sse-multiple-streams",
];

// Every revision a client may choose; the last has no handshake.
const REVISIONS = ["2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25", "2026-07-28"];

// --- fixture -------------------------------------------------------------------

// A Python package: the cart calls a function of the catalog.
const SHOP = {
  "shop/__init__.py": "",
  "shop/catalog.py": [
    "def checkout_total(cart):",
    '    """Sums the prices of everything in the cart."""',
    "    return sum(cart)",
    "",
  ].join("\n"),
  "shop/cart.py": [
    "from shop.catalog import checkout_total",
    "",
    "",
    "class Cart:",
    "    def __init__(self):",
    "        self.items = {}",
    "",
    "    def total(self):",
    "        return checkout_total(self.items.values())",
    "",
  ].join("\n"),
};

// Runs a node program and resolves with its exit status and output. The
// child runs while this process's event loop goes on: a loop blocked for
// longer than the server's idle time would hand the next request to a kept-
// alive connection that the server has closed meanwhile.
function runNode(args, timeout) {
  return new Promise((resolve) => {
    childProcess.execFile(process.execPath, args, { encoding: "utf8", timeout }, (error, stdout, stderr) => {
      resolve({ status: error ? error.code : 0, stdout, stderr });
    });
  });
}

// Makes `dir` refuse new entries, as a read-only file system would: mode
// 0555 for an ordinary user; for root, whom modes do not stop, the immutable
// flag. False when neither is possible here.
function makeReadOnly(dir, readOnly) {
  if (process.getuid() !== 0) {
    fs.chmodSync(dir, readOnly ? 0o555 : 0o755);
    return true;
  }
  try {
    childProcess.execFileSync("chattr", [readOnly ? "+i" : "-i", dir], { stdio: "pipe" });
    return true;
  } catch {
    return false;
  }
}

// A `dravik mcp` session spoken to line by line: its standard output and
// error are collected, and reply(id) waits for the answer to a request.
function rawSession(env) {
  const child = childProcess.spawn(DRAVIK, ["mcp"], { env, stdio: ["pipe", "pipe", "pipe"] });
  const session = { child, out: "", err: "" };
  child.stdout.on("data", (data) => { session.out += data; });
  child.stderr.on("data", (data) => { session.err += data; });
  session.send = (message) => child.stdin.write(`${JSON.stringify({ jsonrpc: "2.0", ...message })}\n`);
  session.reply = async (id) => {
    for (;;) {
      const found = session.out.split("\n").filter((line) => line).map((line) => JSON.parse(line))
        .find((message) => message.id === id);
      if (found) return found;
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  };
  session.send({ id: 1, method: "initialize", params: { protocolVersion: "2025-11-25", capabilities: {},
    clientInfo: { name: "raw", version: "1" } } });
  session.send({ method: "notifications/initialized" });
  return session;
}

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

// --- what both transports must answer -----------------------------------------

async function listsTheTenTools(client) {
  const { tools } = await client.listTools();
  assert.deepEqual(tools.map((tool) => tool.name), TOOL_NAMES);
  for (const tool of tools) {
    assert.ok(tool.title, tool.name);
    assert.ok(tool.description.length > 40, tool.name);
    assert.equal(tool.inputSchema.type, "object", tool.name);
    assert.equal(tool.annotations.readOnlyHint, tool.name !== "indexRepo", tool.name);
  }
  const references = tools.find((tool) => tool.name === "findReferences").inputSchema;
  assert.deepEqual(references.required, ["repo"]);
  assert.deepEqual({ ...references.properties.limit, description: undefined },
    { type: "integer", minimum: 1, maximum: 1000, default: 50, description: undefined });
  const calls = tools.find((tool) => tool.name === "callHierarchy").inputSchema;
  assert.deepEqual(calls.properties.direction.enum, ["incoming", "outgoing", "both"]);
}

async function answer(client, name, args) {
  const result = await client.callTool({ name, arguments: args });
  assert.notEqual(result.isError, true, JSON.stringify(result.content));
  assert.deepEqual(JSON.parse(result.content[0].text), result.structuredContent);
  return result.structuredContent;
}

async function errorText(client, name, args) {
  const result = await client.callTool({ name, arguments: args });
  assert.equal(result.isError, true, JSON.stringify(result));
  return result.content[0].text;
}

async function callsTheTools(client) {
  const definition = await answer(client, "goToDefinition", { repo: "shop", symbol: "checkout_total" });
  assert.equal(definition.source, "scip");
  assert.deepEqual(definition.definitions.map((site) => [site.path, site.line]), [["shop/catalog.py", 1]]);

  const references = await answer(client, "findReferences", { repo: "shop", symbol: "checkout_total" });
  const places = references.references.map((site) => `${site.path}:${site.line}:${site.isDefinition}`);
  assert.ok(places.includes("shop/catalog.py:1:true"), places.join(" "));
  assert.ok(places.includes("shop/cart.py:9:false"), places.join(" "));

  const search = await answer(client, "searchCode", { query: "self.items.values", repo: "shop" });
  assert.deepEqual(search.hits.map((hit) => [hit.path, hit.line]), [["shop/cart.py", 9]]);
}

async function answersErrorsTheAgentCanActOn(client) {
  assert.match(await errorText(client, "findReferences", { repo: "shop", symbol: "checkout_total", limit: "many" }),
    /'limit' must be an integer, not a string/);
  assert.match(await errorText(client, "findReferences", { repo: "shop", symbol: "checkout_total", limit: 0 }),
    /'limit' must be at least 1, not 0/);
  assert.match(await errorText(client, "callHierarchy", { repo: "shop", symbol: "checkout_total", depth: 99 }),
    /'depth' must be at most 5, not 99/);
  assert.match(await errorText(client, "documentSymbols", { repo: "shop" }), /missing required parameter 'path'/);
  assert.match(await errorText(client, "callHierarchy", { repo: "shop" }), /give symbol .*, or path and line/);
  assert.match(await errorText(client, "goToDefinition", { repo: "shop" }), /give symbol .*, or path and line/);
  assert.match(await errorText(client, "goToDefinition", { repo: "shop", symbol: "no_such_function_here" }),
    /no_such_function_here/);
  await assert.rejects(client.callTool({ name: "noSuchTool", arguments: {} }),
    (error) => error.code === ErrorCode.InvalidParams && /noSuchTool/.test(error.message));
  // A NUL would cut the text where it becomes a path or an argument.
  for (const repoPath of [`${os.tmpdir()}/badname\u0000/../../../etc`, "\u0000"]) {
    assert.equal(await errorText(client, "indexRepo", { repo_path: repoPath }),
      "parameter 'repo_path' must not hold a NUL character");
  }
  assert.equal(await errorText(client, "searchCode", { query: "Cart\u0000", repo: "shop" }),
    "parameter 'query' must not hold a NUL character");
  // A misspelt parameter is refused, not dropped.
  assert.match(await errorText(client, "findReferences", { repo: "shop", symbol: "checkout_total", include_test: false }),
    /^unknown parameter 'include_test' \(did you mean 'include_tests'\?\) — findReferences takes repo, symbol, /);
  assert.match(await errorText(client, "callHierarchy", { repo: "shop", symbol: "checkout_total", direction: "up" }),
    /^parameter 'direction' must be one of 'incoming', 'outgoing', 'both', not 'up'$/);
}

// One call of every tool with the arguments that make it answer, and the
// refusals that answer an error value.
const EVERY_TOOL = [
  ["documentSymbols", { repo: "shop", path: "shop/cart.py" }],
  ["goToDefinition", { repo: "shop", path: "shop/cart.py", line: 9, character: 15 }],
  ["findReferences", { repo: "shop", symbol: "checkout_total", limit: 2.0 }],
  ["callHierarchy", { repo: "shop", symbol: "checkout_total", direction: "incoming" }],
  ["typeHierarchy", { repo: "shop", symbol: "Cart" }],
  ["getIndexStatus", {}],
  ["getIndexStatus", { repo: "shop" }],
  ["searchCode", { query: "checkout_total" }],
];
const EVERY_REFUSAL = [
  ["semanticSearch", { query: "where is the cart summed", repo: "shop" }],
  ["goToDefinition", { repo: "shop", symbol: "ambiguous_nothing" }],
  ["searchCode", { query: "x", repo: "nowhere" }],
  ["blastRadius", { symbol_or_package: "checkout_total", repo: "shop" }],
];

// Both SDK clients check a tool's structured answer against the outputSchema
// that tools/list declared for it (1.32 its error values too) and throw when
// it does not fit.
async function answersFitTheirSchemas(client) {
  const { tools } = await client.listTools();
  for (const tool of tools) {
    assert.equal(tool.outputSchema?.type, "object", tool.name);
    assert.equal(tool.inputSchema.additionalProperties, false, tool.name);
  }
  for (const [name, args] of EVERY_TOOL) {
    const result = await client.callTool({ name, arguments: args });
    assert.notEqual(result.isError, true, `${name}: ${JSON.stringify(result.content)}`);
  }
  for (const [name, args] of EVERY_REFUSAL) {
    assert.equal((await client.callTool({ name, arguments: args })).isError, true, name);
  }
}

// The 2.x client held to `revision`: it offers only that one in initialize,
// or, for the stateless revision, asks server/discover and names it in every
// request.
function clientOf(revision) {
  const options = revision >= "2026-07-28"
    ? { versionNegotiation: { mode: { pin: revision } } }
    : { supportedProtocolVersions: [revision] };
  return new current.Client({ name: "dravik-test", version: "1.0.0" }, options);
}

async function speaksRevision(revision, transport) {
  const client = clientOf(revision);
  await client.connect(transport);
  try {
    assert.equal(client.getNegotiatedProtocolVersion(), revision);
    assert.equal(client.getServerVersion().name, "dravik");
    assert.match(client.getInstructions(), /getIndexStatus without arguments/);
    assert.equal((await client.listTools()).tools.length, TOOL_NAMES.length);
    const result = await client.callTool({
      name: "goToDefinition", arguments: { repo: "shop", symbol: "checkout_total" },
    });
    // The answer is its text block in every revision; structured output came with 2025-06-18.
    const answer = JSON.parse(result.content[0].text);
    assert.deepEqual(answer.definitions.map((site) => [site.path, site.line]), [["shop/catalog.py", 1]]);
    if (revision >= "2025-06-18") assert.deepEqual(result.structuredContent, answer);
    else assert.equal(result.structuredContent, undefined);
  } finally {
    await client.close();
  }
}

// --- the tests -------------------------------------------------------------------

describe("agent protocol", () => {
  let scratch;
  let env;

  before(async () => {
    assert.ok(DRAVIK, "DRAVIK_BIN names the program under test");
    scratch = fs.mkdtempSync(path.join(os.tmpdir(), "dravik-mcp-"));
    env = await dravikEnv(scratch);
    const shop = path.join(scratch, "repos", "shop");
    commitTree(shop, SHOP);
    indexTree(env, shop, "--scip", "--no-semantic");
  });

  after(() => {
    if (scratch) fs.rmSync(scratch, { recursive: true, force: true });
  });

  describe("over standard I/O: dravik mcp", () => {
    let client;
    let transport;

    before(async () => {
      transport = new StdioClientTransport({ command: DRAVIK, args: ["mcp"], env, stderr: "inherit" });
      client = new Client({ name: "dravik-test", version: "1.0.0" });
      await client.connect(transport);
    });

    after(async () => {
      await client?.close();
    });

    test("initialize names the server and its one capability", () => {
      assert.equal(client.getServerVersion().name, "dravik");
      assert.deepEqual(client.getServerCapabilities(), { tools: { listChanged: false } });
    });
    test("tools/list lists the ten tools", () => listsTheTenTools(client));
    test("tools/call answers from the indexed package", () => callsTheTools(client));
    test("bad arguments and unknown names answer errors the agent can act on",
      () => answersErrorsTheAgentCanActOn(client));
    test("every answer fits the output schema its tool declares", async () => {
      await answersFitTheirSchemas(client);
      const other = clientOf("2025-11-25");
      await other.connect(new CurrentStdioTransport({ command: DRAVIK, args: ["mcp"], env, stderr: "inherit" }));
      try {
        await answersFitTheirSchemas(other);
      } finally {
        await other.close();
      }
    });
    test("indexRepo says what a relative repo_path was read against", async () => {
      const spare = path.join(scratch, "repos", "spare");
      commitTree(spare, { "spare.py": "def spare():\n    return 1\n" });
      const relative = path.relative(process.cwd(), spare);
      const started = await answer(client, "indexRepo", { repo_path: relative, scip: false });
      assert.equal(started.slug, "spare");
      assert.equal(started.path, fs.realpathSync(spare));
      assert.ok(started.note.startsWith(`repo_path '${relative}' is relative and was resolved against ` +
        `the server's working directory '${process.cwd()}'`), started.note);
      // The run ends before the data root is removed.
      let status;
      do {
        await new Promise((resolve) => setTimeout(resolve, 200));
        status = await answer(client, "getIndexStatus", { repo_path: spare });
      } while (status.repo !== "spare" || status.indexing !== null);
      assert.equal(status.indexed, true, JSON.stringify(status));
      const refused = await errorText(client, "indexRepo", { repo_path: "no/such/tree" });
      assert.match(refused, /\(repo_path 'no\/such\/tree' is relative and was resolved against the server's working directory/);
      const unknown = await answer(client, "getIndexStatus", { repo_path: "no/such/tree" });
      assert.match(unknown.note, /^no repository is registered at this path — indexRepo indexes it \(repo_path 'no\/such\/tree' is relative/);
    });
    test("ping", async () => assert.deepEqual(await client.ping(), {}));

    for (const revision of REVISIONS) {
      test(`a client held to revision ${revision}`, () => speaksRevision(revision,
        new CurrentStdioTransport({ command: DRAVIK, args: ["mcp"], env, stderr: "inherit" })));
    }
  });

  // The session ends when the client closes standard input or stops the
  // server: the zoekt-webserver the session started stops with it.
  for (const end of ["closed input", "SIGTERM"]) {
    test(`the session ends on ${end}, and zoekt-webserver with it`, async () => {
      const pidfile = path.join(env.DRAVIK_HOME, "zoekt-webserver.pid");
      assert.equal(fs.existsSync(pidfile), false);
      const { child, send, reply } = rawSession(env);
      send({ id: 2, method: "tools/call", params: { name: "searchCode", arguments: { query: "Cart" } } });
      const search = await reply(2);
      assert.equal(search.result.isError, undefined, JSON.stringify(search));
      const zoekt = Number(fs.readFileSync(pidfile, "utf8"));
      assert.ok(alive(zoekt));

      if (end === "SIGTERM") child.kill("SIGTERM");
      else child.stdin.end();
      assert.deepEqual(await exited(child), { code: 0, signal: null });
      assert.equal(fs.existsSync(pidfile), false);
      for (let wait = 0; wait < 50 && alive(zoekt); ++wait) await new Promise((resolve) => setTimeout(resolve, 100));
      assert.equal(alive(zoekt), false);
    });
  }

  // Reads never write: a new session on a data root that cannot take the
  // zoekt server's pidfile, log and start lock keeps them in its runtime
  // directory, says so once, and answers.
  test("searchCode answers from a read-only data root", async (t) => {
    const home = env.DRAVIK_HOME;
    for (const name of ["zoekt-webserver.pid", "zoekt-webserver.port", "zoekt-webserver.log",
      "zoekt-webserver.lock"])
      fs.rmSync(path.join(home, name), { force: true });
    if (!makeReadOnly(home, true)) {
      t.skip("cannot make a directory read-only here");
      return;
    }
    const runtime = fs.mkdtempSync(path.join(scratch, "run-"));
    const session = rawSession({ ...env, XDG_RUNTIME_DIR: runtime });
    try {
      for (const id of [2, 3]) {
        session.send({ id, method: "tools/call",
          params: { name: "searchCode", arguments: { query: "self.items.values", repo: "shop" } } });
        const search = await session.reply(id);
        assert.equal(search.result.isError, undefined, JSON.stringify(search));
        assert.deepEqual(search.result.structuredContent.hits.map((hit) => hit.path), ["shop/cart.py"]);
      }
      const [recorded] = fs.readdirSync(path.join(runtime, "dravik"));
      const pidfile = path.join(runtime, "dravik", recorded, "zoekt-webserver.pid");
      assert.ok(alive(Number(fs.readFileSync(pidfile, "utf8"))));
      session.child.stdin.end();
      assert.deepEqual(await exited(session.child), { code: 0, signal: null });
      const notes = session.err.split("\n").filter((line) => line.startsWith("note: zoekt-webserver"));
      assert.equal(notes.length, 1, session.err);
      assert.ok(notes[0].startsWith(`note: zoekt-webserver keeps its pidfile and log in ${path.dirname(pidfile)} (`),
        notes[0]);
      assert.equal(fs.existsSync(pidfile), false);
    } finally {
      session.child.kill();
      makeReadOnly(home, false);
    }
    assert.deepEqual(fs.readdirSync(home).filter((name) => name.startsWith("zoekt-webserver")), []);
  });

  // A burst of calls beyond the requests the dashboard runs at once waits
  // its turn instead of being refused: every call is answered, here while
  // the first of them start zoekt-webserver.
  test("a hundred calls at once over HTTP are all answered", async () => {
    const dashboard = await startDashboard(env, path.join(scratch, "burst.err"));
    const client = new Client({ name: "dravik-test", version: "1.0.0" });
    try {
      await client.connect(new StreamableHTTPClientTransport(new URL(`${dashboard.url}/mcp`)));
      const answers = await Promise.all(Array.from({ length: 100 }, () =>
        client.callTool({ name: "searchCode", arguments: { query: "checkout_total", repo: "shop" } })));
      for (const answer of answers) {
        assert.equal(answer.isError, undefined, JSON.stringify(answer));
        assert.equal(answer.structuredContent.hits.length, 3, JSON.stringify(answer));
      }
    } finally {
      await client.close();
      await stopDashboard(dashboard.child);
    }
  });

  describe("over HTTP: the dashboard's /mcp", () => {
    let dashboard;
    let client;
    let transport;

    before(async () => {
      dashboard = await startDashboard(env, path.join(scratch, "dashboard.err"));
      transport = new StreamableHTTPClientTransport(new URL(`${dashboard.url}/mcp`));
      client = new Client({ name: "dravik-test", version: "1.0.0" });
      await client.connect(transport);
    });

    after(async () => {
      await client?.close();
      await stopDashboard(dashboard?.child);
    });

    test("initialize opens a session", () => {
      assert.match(transport.sessionId, /^[0-9a-f]{32}$/);
      assert.equal(client.getServerVersion().name, "dravik");
    });
    test("tools/list lists the ten tools", () => listsTheTenTools(client));
    test("tools/call answers from the indexed package", () => callsTheTools(client));
    test("bad arguments and unknown names answer errors the agent can act on",
      () => answersErrorsTheAgentCanActOn(client));
    test("every answer fits the output schema its tool declares", async () => {
      await answersFitTheirSchemas(client);
      const other = clientOf("2026-07-28");
      await other.connect(new current.StreamableHTTPClientTransport(new URL(`${dashboard.url}/mcp`)));
      try {
        await answersFitTheirSchemas(other);
      } finally {
        await other.close();
      }
    });

    for (const revision of REVISIONS) {
      test(`a client held to revision ${revision}`, () => speaksRevision(revision,
        new current.StreamableHTTPClientTransport(new URL(`${dashboard.url}/mcp`))));
    }

    describe("the conformance suite", () => {
      test("every server scenario is run or not applicable", async () => {
        const listing = await runNode([CONFORMANCE, "list"]);
        assert.equal(listing.status, 0, listing.stderr);
        const server = listing.stdout.split("Client scenarios")[0];
        const scenarios = [...server.matchAll(/^\s+- (\S+)$/gm)].map((match) => match[1]);
        assert.deepEqual([...scenarios].sort(),
          [...CONFORMANCE_SCENARIOS, ...Object.keys(NOT_APPLICABLE)].sort());
      });
      for (const scenario of CONFORMANCE_SCENARIOS) {
        test(scenario, async () => {
          const out = fs.mkdtempSync(path.join(scratch, "conformance-"));
          const run = await runNode(
            [CONFORMANCE, "server", "--url", `${dashboard.url}/mcp`, "--scenario", scenario, "-o", out], 120000);
          assert.equal(run.status, 0, run.stdout + run.stderr);
          const [dir] = fs.readdirSync(out);
          const checks = JSON.parse(fs.readFileSync(path.join(out, dir, "checks.json"), "utf8"));
          assert.ok(checks.length > 0);
          // INFO notes what the suite did not look at (event streams).
          for (const check of checks) assert.match(check.status, /^(SUCCESS|INFO)$/, JSON.stringify(check));
        });
      }
      for (const [scenario, reason] of Object.entries(NOT_APPLICABLE)) {
        test(scenario, { skip: `not applicable: ${reason}` }, () => {});
      }
    });

    // The SDK clients keep their session id after a 404 and never initialize
    // again: the restarted dashboard takes the id up.
    test("clients go on across a dashboard restart", async () => {
      const other = clientOf("2025-06-18");
      await other.connect(new current.StreamableHTTPClientTransport(new URL(`${dashboard.url}/mcp`)));
      await stopDashboard(dashboard.child);
      dashboard = await startDashboard(env, path.join(scratch, "dashboard-again.err"), new URL(dashboard.url).port);
      await callsTheTools(client);
      assert.equal((await other.listTools()).tools.length, TOOL_NAMES.length);
      await other.close();
    });

    test("the client ends its session, which is then unknown", async () => {
      const ended = transport.sessionId;
      await transport.terminateSession();
      const stale = await fetch(`${dashboard.url}/mcp`, {
        method: "POST",
        headers: { "Content-Type": "application/json", Accept: "application/json, text/event-stream",
          "Mcp-Session-Id": ended },
        body: JSON.stringify({ jsonrpc: "2.0", id: 9, method: "ping" }),
      });
      assert.equal(stale.status, 404);
    });
  });
});
