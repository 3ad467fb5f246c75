// The dashboard page in a real browser: Debian's chromium, driven by
// playwright-core, against `dravik dashboard --no-open --port 0` over a data
// root with two repositories indexed by `dravik index`.
//
// Run by CTest (label browser) with:
//   DRAVIK_BIN              the dravik program under test
//   DRAVIK_DASHBOARD_ASSETS the page's source folder
//   SCREENSHOT_DIR          where a screenshot of each view is written
//   TEST_MODEL_HUB          the small embedding model's cache (semantic hits)
//   DRAVIK_SEMANTIC         "ON" when the semantic component is built
//   NODE_PATH               playwright-core, installed by setup.sh
// and the external indexers on PATH.
"use strict";

const { describe, test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const http = require("node:http");
const os = require("node:os");
const path = require("node:path");
const { chromium } = require("playwright-core");
const { DRAVIK, commitTree, dravikEnv, indexTree, startDashboard, stopDashboard } =
  require("../node/support.js");

const SHOTS = process.env.SCREENSHOT_DIR ?? path.join(os.tmpdir(), "dravik-screenshots");
const SEMANTIC = process.env.DRAVIK_SEMANTIC === "ON";
const CHROMIUM = process.env.CHROMIUM ?? "/usr/bin/chromium";
// Without the background-networking switches chromium opens connections of
// its own, which this sandbox refuses many at a time.
const CHROMIUM_ARGS = [
  "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
  "--disable-component-update", "--disable-sync",
];
const XSS = "<img src=x onerror=window.__x=1>";

// --- fixture -----------------------------------------------------------------

// A Python package with a 450-line module (the word checkout_total on line
// 321 alone), a file that holds markup, and a file whose name needs encoding.
function alphaFiles() {
  const catalog = ['"""Prices of the shop\'s items."""', ""];
  while (catalog.length < 320) {
    const n = catalog.length;
    catalog.push(`def price_of_item_${n}(count):`, `    return count * ${n}`, "");
  }
  catalog.length = 320;
  catalog.push("def checkout_total(cart):", '    """Sums the prices of everything in the cart."""',
    "    return sum(price_of_item_3(count) for count in cart)", "");
  while (catalog.length < 450) catalog.push(`# filler line ${catalog.length + 1}`);
  return {
    "shop/__init__.py": "",
    "shop/catalog.py": `${catalog.join("\n")}\n`,
    "shop/cart.py": [
      "from shop.catalog import checkout_total",
      "",
      "",
      "class Cart:",
      '    """A shopping cart: items and how many of each."""',
      "",
      "    def __init__(self):",
      "        self.items = {}",
      "",
      "    def add_item(self, name, count=1):",
      "        self.items[name] = self.items.get(name, 0) + count",
      "",
      "    def total(self):",
      "        return checkout_total(self.items.values())",
      "",
    ].join("\n"),
    "web/banner.html": `<p>sale</p>\n${XSS}\n`,
    "docs/q&a #1.md": "# Questions & answers\n\nWhy 100% & more? Because.\n",
  };
}

function betaFiles() {
  return {
    "go.mod": "module example.com/beta\n\ngo 1.21\n",
    "cmd/greet/main.go": [
      "package main",
      "",
      'import "fmt"',
      "",
      "// Greeter says hello.",
      "type Greeter struct{ Name string }",
      "",
      "// Greet returns the greeting.",
      'func (g Greeter) Greet() string { return fmt.Sprintf("hello, %s", g.Name) }',
      "",
      'func main() { fmt.Println(Greeter{Name: "beta"}.Greet()) }',
      "",
    ].join("\n"),
    // A syntax error: the file parses only partly, and the repository is "partial".
    "cmd/greet/broken.go": "package main\n\nfunc broken( {\n}\n",
  };
}

// A TypeScript package: its SCIP run records the package "gamma" and its
// dependency on the external package "typescript" in the package graph.
function gammaFiles() {
  return {
    "package.json": '{ "name": "gamma", "version": "1.0.0" }\n',
    "tsconfig.json": '{ "compilerOptions": { "target": "es2020", "strict": true }, "include": ["src"] }\n',
    "src/index.ts": "export function shout(name: string): string {\n  return `hello, ${name}`.toUpperCase();\n}\n",
  };
}

// --- the tests -----------------------------------------------------------------

describe("dashboard page", () => {
  let scratch;
  let env;
  let gamma;
  let dashboard;
  let context;
  let page;
  const problems = [];  // uncaught page errors and console errors, in order
  const apiSites = new Set();  // the Sec-Fetch-Site values of the page's API requests
  const siteReadings = [];  // the readings of those values, finished or not
  let closing = false;  // set once the tests are done: no reading starts after

  before(async () => {
    assert.ok(DRAVIK, "DRAVIK_BIN names the program under test");
    fs.mkdirSync(SHOTS, { recursive: true });
    scratch = fs.mkdtempSync(path.join(os.tmpdir(), "dravik-browser-"));
    env = {
      ...await dravikEnv(scratch),
      HF_HUB_OFFLINE: "1",
      DRAVIK_EMBEDDING_MODEL: "sentence-transformers/all-MiniLM-L6-v2",
    };
    if (process.env.TEST_MODEL_HUB) env.HF_HUB_CACHE = process.env.TEST_MODEL_HUB;
    const alpha = path.join(scratch, "repos", "alpha");
    const beta = path.join(scratch, "repos", "beta");
    commitTree(alpha, alphaFiles());
    commitTree(beta, betaFiles());
    gamma = path.join(scratch, "repos", "gamma");
    commitTree(gamma, gammaFiles());
    indexTree(env, alpha, "--scip", SEMANTIC ? "--semantic" : "--no-semantic");
    indexTree(env, beta, "--no-scip", "--no-semantic");

    dashboard = await startDashboard(env, path.join(scratch, "dashboard.err"));
    context = await chromium.launchPersistentContext(path.join(scratch, "chromium-profile"), {
      executablePath: CHROMIUM,
      headless: true,
      args: CHROMIUM_ARGS,
      viewport: { width: 1400, height: 900 },
      colorScheme: "light",
    });
    page = context.pages()[0] ?? await context.newPage();
    page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
    // The page asks its own server for everything: no fonts, scripts or
    // images from elsewhere.
    page.on("request", (request) => {
      if (!request.url().startsWith(`${dashboard.url}/`)) problems.push(`external request: ${request.url()}`);
    });
    // The headers as sent are known once the request has finished (for most
    // requests: without the network's own record, none of the Sec-Fetch
    // headers shows); requests that a test's route answers never reach the
    // network.
    // Each reading is kept as a promise, so that the guard's test and the
    // context's closing wait for the readings still under way; a reading
    // that fails is a problem of the test that made the request.
    page.on("requestfinished", (request) => {
      if (closing || !request.url().startsWith(`${dashboard.url}/api/`)) return;
      siteReadings.push((async () => {
        const response = await request.response();
        if (!response || (await response.serverAddr()) === null) return;
        const headers = await request.allHeaders();
        if (headers["sec-fetch-mode"] !== undefined) apiSites.add(headers["sec-fetch-site"]);
      })().catch((error) => problems.push(`reading the headers of ${request.url()}: ${error.message}`)));
    });
    page.on("console", (message) => {
      if (message.type() === "error") problems.push(`console error: ${message.text()}`);
    });
  });

  after(async () => {
    closing = true;
    await Promise.all(siteReadings);
    await context?.close();
    await stopDashboard(dashboard?.child);
    if (scratch) fs.rmSync(scratch, { recursive: true, force: true });
  });

  // The problems since `from`; API refusals that a test provokes on purpose
  // log "Failed to load resource" and may be allowed.
  function problemsSince(from, { refusalsAllowed = false } = {}) {
    return problems.slice(from).filter((text) =>
      !(refusalsAllowed && /^console error: Failed to load resource: the server responded with a status of [45]\d\d/.test(text)));
  }

  // A full-page screenshot, taken from the top: scrolled, the sticky header
  // would be drawn across the middle of the picture.
  async function shot(name) {
    await page.evaluate(() => window.scrollTo(0, 0));
    await page.screenshot({ path: path.join(SHOTS, `${name}.png`), fullPage: true });
  }

  // Answers the page's requests for `url` with `handler` while `body` runs.
  // The route is taken down only once every answer under way is given: a
  // handler still answering a request (the page polls while a run is shown)
  // would otherwise find its route already continued by playwright.
  async function routed(url, handler, body) {
    await page.route(url, handler);
    try {
      await body();
    } finally {
      await page.unrouteAll({ behavior: "wait" });
    }
  }

  // Loads the page afresh at `hash` (a hash change alone keeps the page).
  async function open(hash) {
    const url = `${dashboard.url}/${hash}`;
    if (page.url() === url) await page.reload();
    else await page.goto(url);
    await page.waitForSelector("main#view:not([aria-busy])");
  }

  test("the overview lists both repositories without console errors", async () => {
    const from = problems.length;
    const answer = await page.goto(`${dashboard.url}/`);
    const policy = "default-src 'self'; frame-ancestors 'none'";
    assert.equal(answer.headers()["content-security-policy"], policy);
    assert.equal(answer.headers()["x-frame-options"], "DENY");
    for (const asset of ["app.js", "style.css"]) {
      const reply = await page.request.get(`${dashboard.url}/${asset}`);
      assert.equal(reply.headers()["content-security-policy"], policy, asset);
    }
    await page.waitForSelector("table.repos tbody tr[data-slug='beta']");
    const rows = await page.$$eval("table.repos tbody tr", (trs) => trs.map((tr) => ({
      slug: tr.dataset.slug,
      status: tr.querySelector(".status").textContent,
      language: tr.children[2].textContent,
    })));
    assert.deepEqual(rows.map((row) => row.slug), ["alpha", "beta"]);
    assert.match(rows[0].language, /^python/);
    assert.equal(rows[1].status, "partial");
    assert.match(await page.getAttribute("table.repos tr[data-slug='beta'] .status", "title"),
      /some files did not parse cleanly/);
    assert.match(await page.textContent(".stats"), /Repositories\s*2/);
    await shot("overview");
    const background = () => page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    const light = await background();
    await page.emulateMedia({ colorScheme: "dark" });
    assert.notEqual(await background(), light, "the system's dark setting darkens the page");
    await shot("overview-dark");
    await page.emulateMedia({ colorScheme: "light" });
    assert.deepEqual(problemsSince(from), []);
  });

  test("the index form refuses a tree that is not a repository, then indexes one with its run shown", async () => {
    const from = problems.length;
    await open("#/");
    // The refusal repeats the path, markup and all, as text.
    const notRepo = path.join(scratch, XSS);
    fs.mkdirSync(notRepo);
    await page.fill(".index-form input[name='path']", notRepo);
    await page.press(".index-form input[name='path']", "Enter");
    await page.waitForSelector(".index-form .alert-error");
    const refusal = await page.textContent(".index-form .alert-error");
    assert.match(refusal, /^400 Bad request.*is not a git repository/);
    assert.ok(refusal.includes(XSS), refusal);
    assert.equal(await page.locator("main img").count(), 0);
    assert.equal(await page.evaluate(() => window.__x), undefined);
    await shot("index-refused");

    // Embedding is the form's default, as it is the command line's.
    assert.equal(await page.isChecked(".index-form input[name='semantic']"), true);
    await page.fill(".index-form input[name='path']", gamma);
    await page.selectOption(".index-form select[name='scip']", "on");
    await page.click(".index-form button[type='submit']");
    await page.waitForSelector(".index-form .alert-good");
    assert.match(await page.textContent(".index-form .alert-good"), /Indexing gamma started/);
    // The table follows the run: its elapsed time while it runs, then the result.
    await page.waitForSelector("table.repos tr[data-slug='gamma'].running", { timeout: 15000 });
    await shot("overview-indexing");
    await page.waitForSelector("table.repos tr[data-slug='gamma'] .status[data-status='indexed']", { timeout: 60000 });
    await page.waitForFunction(() => !document.querySelector("table.repos tr[data-slug='gamma'] .spinner"));
    assert.deepEqual(problemsSince(from, { refusalsAllowed: true }), []);
  });

  test("a search shows hits in its columns, and a hit opens the source viewer at its line", async () => {
    const from = problems.length;
    await open("#/");
    await page.keyboard.press("/");  // the search box, from anywhere
    await page.waitForSelector("#search-q:focus");
    await page.keyboard.type("checkout_total");
    await page.waitForSelector("select[name='repo'] option[value='alpha']", { state: "attached" });
    await page.selectOption("select[name='repo']", "alpha");
    await page.focus("#search-q");
    await page.keyboard.press("Enter");
    await page.waitForSelector("[data-column='text'] a.hit");

    const text = await page.$$eval("[data-column='text'] a.hit", (hits) =>
      hits.map((hit) => ({ href: hit.getAttribute("href"), line: hit.dataset.line, mark: hit.querySelector("mark")?.textContent })));
    assert.ok(text.some((hit) => hit.line === "321" && hit.mark === "checkout_total"), JSON.stringify(text));
    const repos = await (await page.request.get(`${dashboard.url}/api/repos`)).json();
    const alpha = repos.repos.find((repo) => repo.slug === "alpha");
    if (alpha.scipState === "available") {
      assert.ok(await page.locator("[data-column='symbols'] a.symbol-hit").count() > 0, "symbol hits");
    } else {
      await page.waitForSelector("[data-column='symbols'] .alert-error");
    }
    if (SEMANTIC) {
      assert.ok(await page.locator("[data-column='semantic'] a.hit-card").count() > 0, "semantic hits");
      assert.match(await page.textContent("[data-column='semantic'] .score"), /\d\.\d{4}/);
      // Each list the hits are fused from says what it searched for and found;
      // the first search of the data root starts the text engine, as text search does.
      const legs = await page.$$eval("[data-column='semantic'] .legs li", (items) =>
        items.map((item) => ({ leg: item.dataset.leg, text: item.textContent, unanswered: item.classList.contains("unanswered") })));
      assert.deepEqual(legs.map((leg) => leg.leg), ["vector", "text", "symbol"]);
      assert.ok(legs.every((leg) => !leg.unanswered), JSON.stringify(legs));
      assert.match(legs[0].text, /^vector \d+ nearest chunks?$/);
      assert.match(legs[1].text, /^zoekt [1-9]\d* lines? holding checkout_total$/);
      assert.match(legs[2].text, /^symbol \d+ definitions? of checkout_total$/);
    }
    await shot("search");

    await page.click("[data-column='text'] a.hit[data-line='321']");
    await page.waitForSelector("table.source tr.target");
    assert.equal(await page.textContent("tr.target td.ln"), "321");
    assert.equal(await page.textContent("tr.target td.code"), "def checkout_total(cart):");
    assert.ok(await page.locator("tr.target").isVisible());
    const box = await page.locator("tr.target").boundingBox();
    assert.ok(box.y > 0 && box.y + box.height < 900, `target line in view: ${JSON.stringify(box)}`);
    assert.equal(await page.locator("table.source tbody tr").count(), 200);
    assert.match(await page.textContent(".source-bar .pager"), /lines 201–400/);
    await page.screenshot({ path: path.join(SHOTS, "source.png") });

    await page.click(".source-bar a.button:has-text('Next 200')");
    await page.waitForFunction(() => document.querySelector("table.source td.ln")?.textContent === "401");
    assert.equal(await page.locator("table.source tbody tr").count(), 50);
    assert.equal(await page.getAttribute(".source-bar a.button:has-text('Next 200')", "aria-disabled"), "true");
    assert.deepEqual(problemsSince(from), []);
  });

  test("a question in words with punctuation searches the text for its code terms", async () => {
    const from = problems.length;
    await open(`#/search?q=${encodeURIComponent('where is checkout_total() summed (the "cart")?')}&repo=alpha`);
    await page.waitForSelector("[data-column='text'] .question-note");
    assert.equal(await page.locator("[data-column='text'] .alert-error").count(), 0);
    assert.match(await page.textContent("[data-column='text'] .question-note"),
      /Read as a question: lines that hold checkout_total or cart\./);
    const marks = await page.$$eval("[data-column='text'] mark", (found) => found.map((mark) => mark.textContent.toLowerCase()));
    assert.ok(marks.length > 0 && marks.every((mark) => ["checkout_total", "cart"].includes(mark)), marks.join(", "));
    if (SEMANTIC) {
      // The model's own note is there to open, not a warning on every search.
      await page.waitForSelector("[data-column='semantic'] a.hit-card");
      assert.equal(await page.locator("[data-column='semantic'] .alert-warn").count(), 0);
      assert.match(await page.textContent("[data-column='semantic'] .legs [data-leg='text']"),
        /^zoekt [1-9]\d* lines? holding checkout_total or cart$/);
    }
    await shot("search-question");

    await open(`#/search?q=${encodeURIComponent("how are prices added up")}&repo=alpha`);
    await page.waitForSelector("[data-column='text'] .empty");
    assert.match(await page.textContent("[data-column='text']"), /names no code/);
    if (SEMANTIC) {
      await page.waitForSelector("[data-column='semantic'] a.hit-card");
      for (const leg of ["text", "symbol"]) {
        assert.equal(await page.textContent(`[data-column='semantic'] .legs [data-leg='${leg}']`),
          `${leg === "text" ? "zoekt" : "symbol"} nothing to look for — the question names no code`);
      }

      // A list that could not answer is named, with why.
      const question = "where is checkout_total summed";
      const reply = await (await page.request.get(`${dashboard.url}/api/search?q=${encodeURIComponent(question)}&repo=alpha`)).json();
      delete reply.semantic.legs.text.hits;
      reply.semantic.legs.text.unanswered = "the text engine is not running";
      await routed("**/api/search?*", (route) => route.fulfill({ json: reply }), async () => {
        await open(`#/search?q=${encodeURIComponent(question)}&repo=alpha`);
        const text = page.locator("[data-column='semantic'] .legs [data-leg='text']");
        assert.equal(await text.textContent(), "zoekt not answered — the text engine is not running");
        assert.equal(await text.getAttribute("class"), "unanswered");
      });
    }
    assert.deepEqual(problemsSince(from), []);
  });

  test("markup in a repository file shows as text and never runs", async () => {
    const from = problems.length;
    await open("#/search?q=onerror&repo=alpha");
    await page.waitForSelector("[data-column='text'] a.hit");
    assert.ok((await page.textContent("[data-column='text']")).includes(XSS));
    await page.click("[data-column='text'] a.hit");
    await page.waitForSelector("table.source tr.target");
    assert.equal(await page.textContent("tr.target td.code"), XSS);
    await shot("source-markup");
    assert.equal(await page.locator("main img").count(), 0);
    assert.equal(await page.evaluate(() => window.__x), undefined);

    // A path that needs encoding reaches the right file.
    await open("#/repo/alpha");
    await page.fill("input[name='p']", "docs/q&a #1.md");
    await page.press("input[name='p']", "Enter");
    await page.waitForSelector("table.source");
    assert.equal(await page.textContent("table.source td.code"), "# Questions & answers");
    assert.deepEqual(problemsSince(from), []);
  });

  test("the repository page explains its status and capabilities and keeps a terminal run's log whole", async () => {
    const from = problems.length;
    await open("#/repo/beta");
    // The log of the run started in a terminal: all of it, to its last word.
    await page.waitForFunction(() => document.querySelector("pre.log").textContent.includes("indexed beta\n"));
    const log = await page.textContent("pre.log");
    assert.match(log, /^index run of beta \(pid \d+, not started from the dashboard\)/);
    assert.match(log, /\nsummary: beta: \d+ files \(\d+ parsed, 1 partial/);
    // "partial" says what it means where it is shown.
    assert.match(await page.textContent(".status-note"), /^partial: 1 of \d+ files did not parse cleanly/);
    assert.equal(await page.textContent(".syntax-gaps .gap-files a"), "cmd/greet/broken.go");
    // One file of three is a warning.
    assert.equal(await page.getAttribute(".title-line .status", "class"), "status status-warn");
    // Every fact reads as text, none as JSON.
    const facts = await page.$$eval(".capability-view dd", (dds) => dds.map((dd) => dd.textContent));
    assert.ok(facts.length > 0 && facts.every((text) => !/[{}\[\]"]/.test(text)), facts.join(" | "));
    const go = await page.$$eval(".language-table tr[data-language='go'] td", (tds) => tds.map((td) => td.textContent));
    assert.deepEqual(go, ["go", "2", "✓ yes", "✓ yes", "– no", "– no"]);
    assert.match(await page.textContent(".no-scip"), /go: no SCIP indexer reads go — precise navigation needs SCIP data/);
    assert.match(await page.textContent(".tool-sources"), /findReferences cannot answer/);
    // The snapshot's facts under their own heading, each named in words.
    const labels = await page.$$eval(".snapshot-facts dt", (dts) => dts.map((dt) => dt.textContent));
    for (const label of ["Snapshot generation", "Published", "HEAD moved on", "SCIP data"]) {
      assert.ok(labels.includes(label), labels.join(" | "));
    }
    assert.ok(labels.every((label) => /^[A-Z][a-zA-Z ]+$/.test(label)), labels.join(" | "));
    // An empty neighbour list says why, and offers no --scip that no
    // indexer of the language could follow.
    assert.match(await page.textContent(".neighbours"),
      /^No packages: the package graph comes from SCIP data, and no SCIP indexer reads go\.$/);
    await shot("repository-capabilities");

    // A run in flight, as the page shows it: how long, which process.
    const startedAt = new Date(Date.now() - 65000).toISOString();
    const detail = await (await page.request.get(`${dashboard.url}/api/repos/beta`)).json();
    const running = { ...detail, indexing: { state: "running", pid: 4242, startedAt } };
    await routed("**/api/repos/beta", (route) => route.fulfill({ json: running }), async () => {
      await open("#/repo/beta");
      await page.waitForSelector(".alert-run");
      // The log shown is still the run before's: the stage is the first one.
      assert.match(await page.innerText(".alert-run .alert-text"),
        /^An index run is in progress for 1:0\d · pid 4242\nnow: reading the tracked files, their declarations and the text index$/);
      await shot("repository-running");
      // A long stage's progress line, the run's latest, is the stage shown, with its counts.
      const progress = "index run of beta (pid 4242, not started from the dashboard)\n" +
        "now: reading the declarations (3200 of 10179 files, 60 s)\n";
      const size = new TextEncoder().encode(progress).length;
      await page.route("**/api/repos/beta/log?*", (route) =>
        route.fulfill({ json: { chunk: progress, nextOffset: size, size, log: "beta.log.progress" } }));
      await open("#/repo/beta");
      await page.waitForFunction(() =>
        document.querySelector(".alert-run .run-stage")?.textContent ===
          "now: reading the declarations (3200 of 10179 files, 60 s)", null, { timeout: 15000 });
    });
    // One unparsed file among hundreds is a remark, not a warning.
    const counts = detail.capabilities.syntaxCounts;
    const mostlyParsed = { ...detail, capabilities: { ...detail.capabilities, syntaxCounts: { ...counts, parsed: 400 } } };
    await routed("**/api/repos/beta", (route) => route.fulfill({ json: mostlyParsed }), async () => {
      await open("#/repo/beta");
      assert.equal(await page.getAttribute(".title-line .status", "class"), "status status-minor");
      assert.equal(await page.getAttribute(".status-note", "class"), "status-note small minor");
      assert.equal(await page.getAttribute(".syntax-gaps", "class"), "syntax-gaps minor");
    });
    assert.deepEqual(problemsSince(from), []);
  });

  test("reindex from the page: the new run's log shows, the terminal run's is kept, and the row shows its status", async () => {
    const from = problems.length;
    await open("#/repo/beta");
    await page.waitForSelector("pre.log[data-offset]");
    await page.selectOption(".reindex-form select[name='scip']", "off");
    await page.click(".reindex-form button[type='submit']");
    await page.waitForSelector(".reindex-form .alert-good");
    await page.waitForFunction(() => {
      const log = document.querySelector("pre.log").textContent;
      return log.includes("indexed beta") && !log.startsWith("index run of beta");
    }, null, { timeout: 60000 });
    await page.waitForFunction(() => !document.querySelector(".alert-run") &&
      document.querySelector(".title-line .status")?.textContent === "partial", null, { timeout: 60000 });
    await shot("repository");

    // The run before, started in the terminal, is one choice away.
    await open("#/repo/beta");
    assert.deepEqual(await page.$$eval("select[name='run'] option", (options) => options.map((option) => option.textContent)),
      ["latest run", "1 run before"]);
    await page.selectOption("select[name='run']", "1");
    await page.waitForFunction(() => document.querySelector("pre.log").textContent.startsWith("index run of beta"));
    assert.match(await page.textContent("pre.log"), /\nindexed beta\n$/);
    await shot("repository-earlier-log");

    await open("#/");
    await page.waitForSelector("table.repos tr[data-slug='beta'] .status[data-status='partial']");
    assert.equal(await page.textContent("table.repos tr[data-slug='beta'] .cell-run"), "—");
    assert.deepEqual(problemsSince(from), []);
  });

  test("forget refuses a wrong confirmation and takes the exact slug", async () => {
    const from = problems.length;
    await open("#/repo/beta");
    await page.fill("input[name='confirm']", "Beta");
    await page.press("input[name='confirm']", "Enter");
    await page.waitForSelector(".panel-danger .alert-error");
    assert.match(await page.textContent(".panel-danger .alert-error"), /400 Bad request\s*confirm must be the exact slug 'beta'/);
    await shot("forget-refused");

    await page.fill("input[name='confirm']", "beta");
    await page.press("input[name='confirm']", "Enter");
    await page.waitForFunction(() => location.hash === "#/");
    await page.waitForSelector("table.repos");
    assert.match(await page.textContent("main .alert-good"), /forgot beta/);
    assert.deepEqual(await page.$$eval("table.repos tbody tr", (trs) => trs.map((tr) => tr.dataset.slug)), ["alpha", "gamma"]);
    await open("#/repo/beta");
    assert.match(await page.textContent("main .alert-error"), /^404 Not found\s*no such repo: beta$/);
    assert.deepEqual(problemsSince(from, { refusalsAllowed: true }), []);
  });

  test("the graph draws the packages of the indexed repositories", async () => {
    const from = problems.length;
    const graph = await (await page.request.get(`${dashboard.url}/api/graph`)).json();
    assert.ok(graph.nodes.some((node) => node.repo === "gamma" && node.name === "gamma"), JSON.stringify(graph));
    await open("#/graph");
    await page.waitForSelector("svg.graph[data-settled]");
    assert.equal(await page.locator("svg.graph .node").count(), graph.nodes.length);
    assert.equal(await page.locator("svg.graph .edges line").count(), graph.edges.length);
    await page.click("svg.graph .node[data-label='gamma:gamma']");
    await page.waitForSelector(".graph-details h2");
    assert.equal(await page.textContent(".graph-details h2"), "gamma");
    assert.match(await page.textContent(".graph-details"), /Depends on \(1\)\s*typescript external/);
    await shot("graph");
    assert.deepEqual(problemsSince(from), []);
  });

  test("a graph of hundreds of packages is laid out inside the picture", async () => {
    // The layout itself is what is tried here, so the graph is made up.
    const from = problems.length;
    const nodes = [];
    const edges = [];
    for (let i = 0; i < 300; i += 1) {
      nodes.push({ id: i, repo: `repo${i % 6}`, name: `pkg-${i}` });
      if (i > 0) edges.push({ from: i, to: Math.floor(i / 3) });
      if (i > 10 && i % 5 === 0) edges.push({ from: i, to: i - 7 });
    }
    await routed("**/api/graph", (route) => route.fulfill({ json: { nodes, edges } }), async () => {
      await open("#/graph");
      await page.waitForSelector("svg.graph[data-settled]", { timeout: 60000 });
      const inside = await page.$$eval("svg.graph .node", (groups) => groups.every((group) => {
        const match = /translate\(([-\d.]+),([-\d.]+)\)/.exec(group.getAttribute("transform"));
        return match && Number.isFinite(Number(match[1])) && Number.isFinite(Number(match[2]));
      }));
      assert.ok(inside);
      assert.equal(await page.locator("svg.graph .node").count(), 300);
      // Among hundreds of packages some overlap, so this one is chosen by keyboard.
      await page.focus("svg.graph .node >> nth=5");
      await page.keyboard.press("Enter");
      await page.waitForSelector(".graph-details h2");
      await shot("graph-300");
    });
    assert.deepEqual(problemsSince(from), []);
  });

  test("the tools page: a form per tool, a result with its time, a refusal shown in the form", async () => {
    const from = problems.length;
    const catalog = await (await page.request.get(`${dashboard.url}/api/tools`)).json();
    // The gate of the semantic worker is taken: the page shows the refusal.
    const busy = (route) => route.fulfill({
      status: 503, json: { error: "the semantic worker is busy with another request; try again shortly" },
    });
    await routed("**/api/tools/semanticSearch/invoke", busy, async () => {
      await open("#/tools/searchCode");
      assert.deepEqual(await page.$$eval(".tool-menu a[data-tool]", (links) => links.map((link) => link.dataset.tool)),
        catalog.tools.map((tool) => tool.name));
      assert.equal(catalog.tools.length, 10);
      const form = page.locator("form.tool-form[data-tool='searchCode']");
      assert.equal(await form.locator("input[name='query'][required]").count(), 1);
      assert.equal(await form.locator("input[name='limit'][type='number']").getAttribute("placeholder"), "50");
      await form.locator("input[name='query']").fill("onerror");
      await form.locator("input[name='repo']").fill("alpha");
      await form.locator("input[name='repo']").press("Enter");
      await page.waitForSelector(".tool-result pre.json");
      assert.match(await page.textContent(".tool-result .elapsed-ms"), /^\d+(\.\d)? ms$/);
      assert.ok((await page.textContent(".tool-result pre.json")).includes(XSS));
      assert.equal(await page.locator("main img").count(), 0);
      assert.equal(await page.evaluate(() => window.__x), undefined);
      await shot("tools");

      await page.click(".tool-menu a[data-tool='semanticSearch']");
      const semantic = page.locator("form.tool-form[data-tool='semanticSearch']");
      await semantic.locator("input[name='query']").fill("where is the cart summed");
      await semantic.locator("input[name='repo']").fill("alpha");
      await semantic.locator("input[name='query']").press("Enter");
      await page.waitForSelector(".tool-result .alert-error");
      assert.match(await page.textContent(".tool-result .alert-error"), /^503 Busy\s*the semantic worker is busy/);
      await shot("tools-refused");
    });
    assert.deepEqual(problemsSince(from, { refusalsAllowed: true }), []);
  });

  test("the page's own API requests pass the site guard", async () => {
    // Every view above fetched the API (POSTs included); all of it came from
    // the page itself.
    await Promise.all(siteReadings);
    assert.ok(apiSites.has("same-origin"), [...apiSites].join(", "));
    for (const site of apiSites) assert.ok(["same-origin", "none"].includes(site), site);
  });

  test("a page of another origin can neither call the API nor frame the dashboard", async () => {
    const target = dashboard.url;
    const hostile = http.createServer((request, reply) => {
      reply.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
      reply.end(`<!doctype html><iframe id="frame" src="${target}/"></iframe><script>
        fetch("${target}/api/search?q=getLogger", { mode: "no-cors" }).finally(() => { window.__fetched = true; });
      </script>`);
    });
    await new Promise((resolve) => hostile.listen(0, "127.0.0.1", resolve));
    const other = await context.newPage();
    try {
      const answers = new Map();
      other.on("response", (response) => answers.set(new URL(response.url()).pathname, response.status()));
      // The same host on another port is "same-site", localhost "cross-site".
      for (const host of ["127.0.0.1", "localhost"]) {
        answers.clear();
        await other.goto(`http://${host}:${hostile.address().port}/`);
        await other.waitForFunction(() => window.__fetched === true);
        assert.equal(answers.get("/api/search"), 403, host);
        const frame = other.frames().find((candidate) => candidate !== other.mainFrame());
        assert.ok(frame, host);
        assert.equal(await frame.$("main#view").catch(() => null), null, host);
      }
    } finally {
      await other.close();
      hostile.closeAllConnections();
      await new Promise((resolve) => hostile.close(resolve));
    }
  });
});

