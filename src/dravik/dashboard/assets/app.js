// The dravik dashboard: a single-page operator console over the dashboard's
// JSON API. One module, no framework, no build step.
//
// Views, chosen by the location hash:
//   #/                              overview: facts, repositories, index form
//   #/repo/<slug>                   one repository: snapshots, capabilities,
//                                   neighbours, reindex, forget, index log
//   #/file/<slug>?p=<path>&line=<n> source viewer, 200 lines a page
//   #/search?q=<text>&repo=<slug>   text, semantic and symbol hits side by side
//   #/graph                         the package graph
//   #/tools[/<name>]                the agent tools, one form each
//
// Safety: every text that comes from the server (paths, file and log lines,
// messages, tool results) enters the page as a text node or through
// textContent, never as HTML; every value placed into a URL goes through
// encodeURIComponent. The server's Content-Security-Policy allows nothing
// but these three files, so there are no inline scripts or styles either.

const view = document.getElementById("view");
const PAGE_LINES = 200;
const LOG_KEEP_CHARS = 2_000_000;
const enc = encodeURIComponent;

// --- elements ------------------------------------------------------------------

// el("a", {href: "#/", class: "x", onclick: fn}, "text", child, [more]) builds
// an element; strings become text nodes, null/undefined/false are skipped.
function el(tag, props = {}, ...children) {
  const node = document.createElement(tag);
  setProps(node, props);
  append(node, children);
  return node;
}

function svgEl(tag, props = {}, ...children) {
  const node = document.createElementNS("http://www.w3.org/2000/svg", tag);
  setProps(node, props);
  append(node, children);
  return node;
}

function setProps(node, props) {
  for (const [name, value] of Object.entries(props)) {
    if (value === null || value === undefined || value === false) continue;
    if (name.startsWith("on")) {
      if (typeof value === "function") node.addEventListener(name.slice(2), value);
    } else {
      node.setAttribute(name, value === true ? "" : String(value));
    }
  }
}

// Replaces the children of `node`, skipping what el() skips.
function fill(node, ...children) {
  node.replaceChildren();
  append(node, children);
}

function append(node, children) {
  for (const child of children.flat(Infinity)) {
    if (child === null || child === undefined || child === false) continue;
    node.append(child instanceof Node ? child : String(child));
  }
}

// --- the API ---------------------------------------------------------------------

class ApiError extends Error {
  constructor(status, message, payload = null) {
    super(message);
    this.status = status;
    this.payload = payload;
  }
}

const STATUS_TITLES = {
  0: "Offline",
  400: "Bad request",
  403: "Forbidden",
  404: "Not found",
  405: "Not allowed",
  409: "Conflict",
  413: "Too large",
  500: "Server error",
  503: "Busy",
  504: "Timed out",
};

// The JSON answer of one API call; throws ApiError with the server's
// {"error": message} (or the status line) for any status other than 2xx.
async function api(path, { method = "GET", body } = {}) {
  const init = { method, headers: { Accept: "application/json" } };
  if (body !== undefined) {
    init.headers["Content-Type"] = "application/json";
    init.body = JSON.stringify(body);
  }
  let response;
  try {
    response = await fetch(path, init);
  } catch {
    throw new ApiError(0, "The dashboard server cannot be reached — is dravik dashboard still running?");
  }
  let payload = null;
  try {
    payload = await response.json();
  } catch {
    payload = null;
  }
  if (!response.ok) {
    const message = payload && typeof payload.error === "string"
      ? payload.error
      : `${response.status} ${response.statusText}`.trim();
    throw new ApiError(response.status, message, payload);
  }
  return payload;
}

function repoApi(slug, suffix = "") {
  return `/api/repos/${enc(slug)}${suffix}`;
}

function repoHref(slug) {
  return `#/repo/${enc(slug)}`;
}

function fileHref(slug, path, line) {
  return `#/file/${enc(slug)}?p=${enc(path)}${line ? `&line=${enc(line)}` : ""}`;
}

// An alert for a failure: the HTTP status with its name, then the message.
function alertBox(error, tone = "error") {
  const status = error instanceof ApiError ? error.status : null;
  const code = status === null ? null : status === 0 ? STATUS_TITLES[0]
    : `${status} ${STATUS_TITLES[status] ?? ""}`.trim();
  return el("div", { class: `alert alert-${tone}`, role: "alert" },
    code ? el("span", { class: "alert-code" }, code) : null,
    el("span", { class: "alert-text" }, error.message ?? String(error)));
}

function note(text, tone = "info") {
  return el("div", { class: `alert alert-${tone}` }, el("span", { class: "alert-text" }, text));
}

// --- formatting ------------------------------------------------------------------

function bytes(count) {
  if (typeof count !== "number") return "—";
  const units = ["B", "KB", "MB", "GB", "TB"];
  let value = count;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return unit === 0 ? `${value} B` : `${value < 10 ? value.toFixed(1) : Math.round(value)} ${units[unit]}`;
}

function parseTime(iso) {
  if (!iso) return null;
  const date = new Date(iso);
  return Number.isNaN(date.getTime()) ? null : date;
}

function absoluteTime(date) {
  return date ? date.toLocaleString() : "—";
}

function relativeTime(date) {
  if (!date) return "—";
  const seconds = Math.round((Date.now() - date.getTime()) / 1000);
  if (seconds < 45) return "just now";
  const steps = [[60, "min", 60], [24, "h", 3600], [30, "d", 86400]];
  for (const [limit, unit, size] of steps) {
    const amount = Math.round(seconds / size);
    if (amount < limit) return `${amount} ${unit} ago`;
  }
  return date.toLocaleDateString();
}

// "0:07", "12:40", "1:02:09".
function duration(ms) {
  const total = Math.max(0, Math.floor(ms / 1000));
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = String(total % 60).padStart(2, "0");
  return h ? `${h}:${String(m).padStart(2, "0")}:${s}` : `${m}:${s}`;
}

function timeCell(iso) {
  const date = parseTime(iso);
  return el("time", { datetime: iso ?? null, title: absoluteTime(date) }, relativeTime(date));
}

function shortSha(sha) {
  return typeof sha === "string" ? sha.slice(0, 10) : "—";
}

function plural(count, one, many = `${one}s`) {
  return `${count} ${count === 1 ? one : many}`;
}

// --- view sessions ---------------------------------------------------------------
// Each rendered view owns a session; timers started through it stop when the
// view is left, so no poll outlives its page.

let session = null;

function newSession() {
  if (session) {
    session.alive = false;
    for (const id of session.timeouts) clearTimeout(id);
    for (const id of session.intervals) clearInterval(id);
  }
  session = { alive: true, timeouts: new Set(), intervals: new Set() };
  return session;
}

function later(s, fn, ms) {
  if (!s.alive) return;
  const id = setTimeout(() => {
    s.timeouts.delete(id);
    if (s.alive) fn();
  }, ms);
  s.timeouts.add(id);
}

function every(s, fn, ms) {
  if (!s.alive) return;
  s.intervals.add(setInterval(() => s.alive && fn(), ms));
}

// Updates every element with data-since to the time elapsed since then.
function tickElapsed(root = view) {
  for (const node of root.querySelectorAll("[data-since]")) {
    const since = parseTime(node.dataset.since);
    if (since) node.textContent = duration(Date.now() - since.getTime());
  }
}

// A message shown once on the next overview (after forget).
let flash = null;

// --- repository status -------------------------------------------------------------

const STATUS_TONES = {
  indexed: "good", partial: "warn", degraded: "warn", interrupted: "warn", failed: "bad", indexing: "run",
};

// "scip" and "embedding": the snapshot is published and a run brings its
// SCIP data or embeds its chunks.
function isRunning(repo) {
  const state = repo.indexing?.state;
  return state === "running" || state === "starting" || state === "scip" || state === "embedding";
}

// What a status that is not plain means, as a tooltip.
const STATUS_MEANINGS = {
  partial: "some files did not parse cleanly, or the SCIP data holds no navigation — the repository page says which",
  degraded: "the SCIP stage failed or could not run: declarations, text and semantic search still answer",
};

// The part of the files that did not parse cleanly, when the status tells
// it (the repository page's); null elsewhere.
function gapShare(repo) {
  const counts = repo.capabilities?.syntaxCounts;
  if (!counts || typeof counts !== "object") return null;
  const total = Object.values(counts).reduce((sum, count) => sum + (typeof count === "number" ? count : 0), 0);
  return total ? ((counts.partial ?? 0) + (counts.failed ?? 0)) / total : null;
}

// A status "partial" for a few files among many is a remark, not a
// warning: below this share the page keeps it in a quiet tone.
const MINOR_GAP_SHARE = 0.05;

function isMinorGap(repo) {
  const share = gapShare(repo);
  return repo.status === "partial" && share !== null && share > 0 && share < MINOR_GAP_SHARE;
}

function statusMarker(repo) {
  const running = isRunning(repo);
  const tone = running ? "run" : isMinorGap(repo) ? "minor" : STATUS_TONES[repo.status] ?? "muted";
  return el("span", {
    class: `status status-${tone}`,
    "data-status": repo.status ?? "",
    title: repo.recovery ?? STATUS_MEANINGS[repo.status] ?? null,
  }, el("span", { class: "dot", "aria-hidden": "true" }), repo.status ?? "unknown");
}

// The published commit against HEAD, and a work tree whose tracked files
// differ from HEAD (text search shows HEAD for them).
function freshnessPill(freshness) {
  if (!freshness) return el("span", { class: "muted" }, "—");
  const dirty = freshness.dirtyFiles > 0;
  const tone = freshness.stale || dirty ? "warn" : { fresh: "good" }[freshness.freshness] ?? "muted";
  const titles = [
    freshness.stale ? "HEAD has moved on since this snapshot was published" : null,
    dirty ? freshness.dirtyNote : null,
  ].filter(Boolean);
  return el("span", { class: `pill pill-${tone}`, title: titles.length ? titles.join("\n") : null },
    freshness.freshness, dirty ? ` · ${freshness.dirtyFiles} dirty` : "");
}

// When the live snapshot was published; nothing before one exists (the
// registry's own time moves when a run starts).
function publishedCell(repo) {
  if (!repo.freshness) return el("span", { class: "muted", title: "nothing published yet" }, "—");
  return timeCell(repo.freshness.publishedAt ?? repo.lastIndexed);
}

function runCell(repo) {
  const run = repo.indexing;
  if (!run) return el("span", { class: "muted" }, "—");
  if (isRunning(repo)) {
    return el("span", { class: "run" },
      el("span", { class: "spinner", "aria-hidden": "true" }),
      `${run.state} `,
      run.startedAt ? el("span", { class: "elapsed", "data-since": run.startedAt },
        duration(Date.now() - (parseTime(run.startedAt)?.getTime() ?? Date.now()))) : null);
  }
  const text = run.state === "failed-at-startup"
    ? `failed at startup${run.exitCode !== null && run.exitCode !== undefined ? ` (exit ${run.exitCode})` : ""}`
    : run.state;
  return el("span", { class: "pill pill-bad" }, text);
}

function storageTitle(storage) {
  return storage
    ? `snapshots ${bytes(storage.scip)} · text index ${bytes(storage.zoekt)} · vectors ${bytes(storage.lance)}`
    : null;
}

// --- overview --------------------------------------------------------------------------

async function showOverview(s) {
  const [overview, list] = await Promise.all([api("/api/overview"), api("/api/repos")]);
  const stats = el("section", { class: "stats", "aria-label": "System" });
  const tableBox = el("div", { class: "table-box" });
  const repoCount = el("span", { class: "muted" });
  const refreshProblem = el("div");
  const form = indexForm(s, () => {
    s.watchUntil = Date.now() + 15000;
    refresh();
  });

  function render(overviewNow, listNow) {
    fill(stats, ...overviewStats(overviewNow));
    fill(tableBox, repoTable(listNow.repos));
    repoCount.textContent = plural(listNow.repos.length, "repository", "repositories");
  }

  async function refresh() {
    try {
      const [overviewNow, listNow] = await Promise.all([api("/api/overview"), api("/api/repos")]);
      if (!s.alive) return;
      fill(refreshProblem);
      render(overviewNow, listNow);
      schedule(listNow);
    } catch (error) {
      fill(refreshProblem, alertBox(error));
      later(s, refresh, 5000);
    }
  }

  // Polls while a run is in progress, and for a moment after one was asked for.
  function schedule(listNow) {
    if (listNow.repos.some((repo) => isRunning(repo) || repo.status === "indexing") ||
        (s.watchUntil ?? 0) > Date.now()) {
      later(s, refresh, 1000);
    }
  }

  render(overview, list);
  const shown = flash;
  flash = null;
  fill(view,
    el("div", { class: "page-head" },
      el("h1", {}, "Overview"),
      el("p", { class: "muted mono", title: "data directory" }, overview.dataDir)),
    shown ? note(shown, "good") : null,
    stats,
    el("section", { class: "panel" },
      el("header", { class: "panel-head" },
        el("h2", {}, "Repositories"),
        repoCount),
      refreshProblem,
      tableBox),
    el("section", { class: "panel" },
      el("header", { class: "panel-head" }, el("h2", {}, "Index a repository")),
      form));
  schedule(list);
  every(s, () => tickElapsed(), 1000);
}

function overviewStats(overview) {
  const searchState = overview.zoektRunning
    ? el("span", { class: "status status-good" }, el("span", { class: "dot" }), "running")
    : el("span", { class: "status status-muted" }, el("span", { class: "dot" }), "stopped");
  return [
    stat("Version", overview.version),
    stat("Search server", searchState,
      overview.zoektRunning ? el("span", { class: "mono" }, overview.zoektBase) : "starts with the first search"),
    stat("Repositories", String(overview.repos)),
    stat("Stores on disk", bytes(overview.diskBytes), "snapshots, text index and vectors"),
  ];
}

function stat(label, value, detail = null) {
  return el("div", { class: "stat" },
    el("div", { class: "stat-label" }, label),
    el("div", { class: "stat-value" }, value),
    detail ? el("div", { class: "stat-detail" }, detail) : null);
}

function repoTable(repos) {
  if (repos.length === 0) {
    return el("p", { class: "empty" },
      "No repository is registered yet. Index one with the form below, or run ",
      el("code", {}, "dravik index <path>"), ".");
  }
  const head = ["Status", "Repository", "Language", "Commit", "Last indexed", "Freshness", "Index run",
    "Storage"];
  return el("table", { class: "repos" },
    el("thead", {}, el("tr", {}, head.map((name) => el("th", { class: name === "Storage" ? "num" : null }, name)))),
    el("tbody", {}, repos.map((repo) => el("tr", {
      "data-slug": repo.slug,
      class: isRunning(repo) ? "running" : null,
      onclick: (event) => {
        if (!event.target.closest("a") && !window.getSelection().toString()) location.hash = repoHref(repo.slug);
      },
    },
    el("td", { class: "cell-status" }, statusMarker(repo)),
    el("td", { class: "cell-repo" },
      el("a", { href: repoHref(repo.slug), class: "slug" }, repo.slug),
      el("div", { class: "muted mono small path" }, repo.path)),
    el("td", {}, repo.language ?? "—",
      repo.semanticIndexedAt ? el("span", { class: "chip", title: "semantic index" }, "semantic") : null),
    el("td", { class: "mono", title: repo.freshness?.commit ?? null }, shortSha(repo.freshness?.commit)),
    el("td", {}, publishedCell(repo)),
    el("td", {}, freshnessPill(repo.freshness)),
    el("td", { class: "cell-run" }, runCell(repo)),
    el("td", { class: "num", title: storageTitle(repo.storageBytes) }, bytes(repo.storageBytes?.total))))));
}

// The form that starts an index run of a new working tree.
function indexForm(s, started) {
  const result = el("div", { class: "form-result", "aria-live": "polite" });
  const path = el("input", {
    name: "path", type: "text", required: true, class: "mono grow", spellcheck: "false",
    autocomplete: "off", placeholder: "/path/to/a/git/working/tree", "aria-label": "Working tree path",
  });
  const scip = scipSelect("the repository's setting");
  // Embedding is on by default, as it is for `dravik index`.
  const semantic = el("input", { type: "checkbox", name: "semantic", checked: true });
  const button = el("button", { type: "submit", class: "primary" }, "Index");
  const form = el("form", { class: "index-form" },
    el("div", { class: "row" }, path, button),
    el("div", { class: "row options" },
      el("label", {}, "SCIP ", scip),
      el("label", { class: "check" }, semantic, "semantic index")),
    result);
  form.addEventListener("submit", (event) => {
    event.preventDefault();
    startRun({ button, result, started, url: "/api/repos/index", note: spawnNote,
      body: { path: path.value, ...runOptions(scip, semantic) } });
  });
  return form;
}

// The options of a run as the index and reindex forms ask for them; the
// SCIP choice is left out when the repository's setting is to hold.
function runOptions(scip, semantic) {
  const options = { semantic: semantic.checked };
  if (scip.value) options.scip = scip.value === "on";
  return options;
}

// Asks for an index run: the button is off and "Starting…" shows while it is
// asked; `note(answer)` or the refusal replaces it. `started` follows a run
// that started, and one that was already running (409).
async function startRun({ button, result, started, url, body, note }) {
  button.disabled = true;
  fill(result, el("span", { class: "muted" }, "Starting…"));
  try {
    const answer = await api(url, { method: "POST", body });
    fill(result, note(answer));
    started();
  } catch (error) {
    fill(result, spawnError(error));
    if (error.status === 409) started();
  } finally {
    button.disabled = false;
  }
}

function scipSelect(defaultLabel) {
  return el("select", { name: "scip" },
    el("option", { value: "" }, defaultLabel),
    el("option", { value: "on" }, "with SCIP"),
    el("option", { value: "off" }, "without SCIP"));
}

// 202: what the spawner started.
function spawnNote(answer) {
  return el("div", { class: "alert alert-good" }, el("span", { class: "alert-text" },
    "Indexing ", el("a", { href: repoHref(answer.slug) }, answer.slug), " started",
    answer.pid ? ` (pid ${answer.pid})` : "", ". Its log is followed on the repository page."));
}

// 409 carries the running job instead of an error text.
function spawnError(error) {
  if (error.status === 409 && error.payload && !error.payload.error) {
    const job = error.payload;
    return alertBox(new ApiError(409,
      `An index run of ${job.slug ?? "this repository"} is already ${job.state ?? "running"}` +
      `${job.pid ? ` (pid ${job.pid})` : ""}.`), "warn");
  }
  return alertBox(error);
}

// --- one repository -----------------------------------------------------------------------

async function showRepo(s, slug) {
  let detail = await api(repoApi(slug));
  const title = el("div", { class: "title-line" });
  const statusExplained = el("div");
  const facts = el("div");
  const runBanner = el("div");
  const snapshots = el("div");
  const capabilities = el("div");
  const neighbours = el("div");
  const logBox = el("pre", { class: "log", tabindex: "0", "aria-label": "Index log" });
  const logState = el("span", { class: "muted small" });
  // The latest run's log, or one of the runs before it.
  const logRuns = el("select", { name: "run", "aria-label": "Which run's log" },
    (detail.logRuns?.length ? detail.logRuns : [0]).map((age) => el("option", { value: String(age) },
      age === 0 ? "latest run" : `${plural(age, "run")} before`)));
  const refreshProblem = el("div");

  function render() {
    fill(title, el("h1", {}, detail.slug), statusMarker(detail));
    fill(statusExplained, statusNote(detail));
    fill(facts, repoFacts(detail));
    fill(runBanner, runNote(detail, logRuns.value === "0" ? logBox.textContent : ""));
    fill(snapshots, snapshotTable(detail.snapshots));
    fill(capabilities, capabilityView(detail));
    fill(neighbours, neighbourView(detail.graph, detail));
  }

  async function refresh() {
    try {
      detail = await api(repoApi(slug));
      if (!s.alive) return;
      fill(refreshProblem);
      render();
      schedule();
    } catch (error) {
      if (!s.alive) return;
      fill(refreshProblem, alertBox(error));
      if (error.status !== 404) later(s, refresh, 5000);
    }
  }

  function schedule() {
    if (isRunning(detail) || detail.status === "indexing" || semanticInProgress(detail) ||
        (s.watchUntil ?? 0) > Date.now()) {
      later(s, refresh, 1000);
    }
  }

  const watch = () => {
    s.watchUntil = Date.now() + 15000;
    refresh();
  };

  render();
  fill(view,
    el("nav", { class: "crumbs", "aria-label": "Breadcrumb" }, el("a", { href: "#/" }, "Overview"), " / ", slug),
    el("div", { class: "page-head" }, title, statusExplained, el("p", { class: "mono muted" }, detail.path)),
    refreshProblem,
    runBanner,
    facts,
    detail.recovery ? el("div", { class: "alert alert-warn" },
      el("span", { class: "alert-code" }, "Recovery"), el("code", { class: "alert-text" }, detail.recovery)) : null,
    el("div", { class: "grid-2" },
      el("section", { class: "panel" }, el("header", { class: "panel-head" }, el("h2", {}, "Snapshots")), snapshots),
      el("section", { class: "panel" }, el("header", { class: "panel-head" }, el("h2", {}, "Capabilities")),
        capabilities)),
    el("div", { class: "grid-2" },
      el("section", { class: "panel" }, el("header", { class: "panel-head" }, el("h2", {}, "Package neighbours")),
        neighbours),
      el("section", { class: "panel" }, el("header", { class: "panel-head" }, el("h2", {}, "Open a file")),
        fileOpener(slug))),
    el("section", { class: "panel" },
      el("header", { class: "panel-head" }, el("h2", {}, "Index runs")),
      reindexForm(detail, watch),
      el("div", { class: "log-head" }, el("h3", {}, "Index log"), logRuns, logState,
        el("span", { class: "muted mono small push" }, detail.logPath ?? "")),
      logBox),
    el("section", { class: "panel panel-danger" }, el("header", { class: "panel-head" }, el("h2", {}, "Forget")),
      forgetForm(detail.slug)));
  schedule();
  every(s, () => tickElapsed(), 1000);
  const logActive = () => isRunning(detail) || detail.status === "indexing" || semanticInProgress(detail);
  let following = 0;
  const follow = (run) => {
    const mine = ++following;
    logBox.textContent = "";
    // A follower stops when the page is left or another run's log is chosen.
    const scope = { get alive() { return s.alive && mine === following; }, timeouts: s.timeouts, intervals: s.intervals };
    followLog(scope, slug, logBox, logState, () => run === 0 && logActive(), run);
  };
  logRuns.addEventListener("change", () => follow(Number(logRuns.value)));
  follow(0);
}

// What "partial" means for this repository, next to the status it explains.
function statusNote(repo) {
  if (repo.status !== "partial") return null;
  const text = repo.capabilities?.syntaxGaps?.note
    ?? "the SCIP data holds no navigation — the Capabilities panel says what each tool answers from";
  return el("p", { class: `status-note small${isMinorGap(repo) ? " minor" : ""}` }, el("strong", {}, "partial: "), text);
}

// The semantic side as getIndexStatus tells it: current, in progress (with
// the time left), behind (the table's commit against the snapshot's, or how
// much of it a first embedding that stopped put in) or absent; then the
// precision the table was encoded at.
function semanticSide(side, repo) {
  const state = semanticState(side, repo);
  return side?.precision ? el("span", {}, state, el("span", { class: "small muted" }, ` · ${side.precision}`)) : state;
}

function semanticState(side, repo) {
  if (!side?.state) return repo.semanticIndexedAt ? timeCell(repo.semanticIndexedAt) : "none";
  if (side.state === "behind" && side.coverage) {
    return el("span", { title: side.note ?? null }, el("span", { class: "pill pill-warn" }, "behind"), " ",
      el("span", { class: "small" },
        `its table holds ${tableHolds(side.coverage)}; the embedding stopped before it was done`));
  }
  if (side.state === "in progress") {
    const p = side.progress ?? {};
    const left = p.secondsLeft === null || p.secondsLeft === undefined ? "" : `, about ${timeLeft(p.secondsLeft)} left`;
    const held = side.coverage ? `; its table holds ${tableHolds(side.coverage)}` : "";
    return el("span", {}, el("span", { class: "pill pill-run" }, "in progress"), " ",
      el("span", { class: "small" }, `${p.chunksDone}/${p.chunksTotal} chunks${held}${left}`));
  }
  if (side.state === "behind") {
    return el("span", { title: side.note ?? null }, el("span", { class: "pill pill-warn" }, "behind"), " ",
      el("span", { class: "small" }, "vectors of ", el("span", { class: "mono" }, shortSha(side.tableCommit)),
        " while the snapshot is at ", el("span", { class: "mono" }, shortSha(side.snapshotCommit))));
  }
  if (side.state === "absent") return repo.semanticDeclined ? "absent (declined)" : "absent";
  return el("span", { class: "pill pill-good" }, "current");
}

// "<n> of <total> chunks": what a partial table holds, of the same total
// the embedding's progress counts.
function tableHolds(coverage) {
  return `${coverage.chunksEmbedded} of ${coverage.chunksTotal} chunks`;
}

function timeLeft(seconds) {
  const s = Math.ceil(seconds);
  if (s < 60) return `${s} s`;
  const m = Math.ceil(s / 60);
  return m < 60 ? `${m} min` : `${Math.floor(m / 60)} h ${m % 60} min`;
}

function semanticInProgress(repo) {
  return repo.capabilities?.semantic?.state === "in progress";
}

function repoFacts(repo) {
  const semantic = semanticSide(repo.capabilities?.semantic, repo);
  const storage = repo.storageBytes;
  const pairs = [
    ["Language", repo.language ?? "—"],
    ["Commit", el("span", { class: "mono", title: repo.freshness?.commit ?? null }, shortSha(repo.freshness?.commit))],
    ["Freshness", freshnessPill(repo.freshness)],
    ["Last indexed", publishedCell(repo)],
    repo.freshness?.dirtyFiles > 0 ? ["Work tree", el("span", { class: "small" }, repo.freshness.dirtyNote)] : null,
    ["SCIP", scipFact(repo)],
    ["Semantic index", semantic],
    ["Storage", el("span", { title: storageTitle(storage) }, bytes(storage?.total))],
  ].filter(Boolean);
  return el("dl", { class: "facts" },
    pairs.map(([name, value]) => el("div", {}, el("dt", {}, name), el("dd", {}, value))));
}

// Where a run in flight is, from its state and the lines its log printed
// last (a long stage says "now: <stage> (<counts>, <seconds> s)" every 30 s) (`log`: the latest run's log as shown, which may still be the run
// before's until the new one starts writing).
function runStage(repo, log) {
  const run = repo.indexing;
  if (run.state === "starting") return "starting";
  if (run.state === "embedding" || semanticInProgress(repo)) {
    const p = repo.capabilities?.semantic?.progress;
    return p ? `embedding for semantic search (${p.chunksDone}/${p.chunksTotal} chunks)` : "embedding for semantic search";
  }
  const lines = log.trimEnd().split("\n");
  const finished = lines.some((line) => line.startsWith("summary: ")) || lines.at(-1) === `indexed ${repo.slug}`;
  for (let i = lines.length - 1; i >= 0 && !finished; i -= 1) {
    const now = /^now: (.+)$/.exec(lines[i]);
    if (now) return now[1];
    const scip = /^note: scip: (.+)$/.exec(lines[i]);
    if (scip) return `SCIP: ${scip[1]}`;
    const semantic = /^semantic: (.+)$/.exec(lines[i]);
    if (semantic) return `semantic chunks: ${semantic[1]}`;
  }
  return "reading the tracked files, their declarations and the text index";
}

// The SCIP state, and while the snapshot's SCIP data follows its
// publication, for how many files and whether a run brings it.
function scipFact(repo) {
  const pending = repo.capabilities?.scipPending;
  if (pending) {
    return el("span", { title: pending.note }, `pending for ${pending.files} files — `,
      pending.running ? ["running since ", el("time", { title: pending.since }, relativeTime(parseTime(pending.since)))]
        : pending.starting ? "starting once the index run under way ends its last stages"
        : "no SCIP run is under way (Reindex brings it)");
  }
  return `${repo.scipState ?? "—"}${repo.scipEnabled === false ? " (switched off)" : ""}`;
}

function runNote(repo, log = "") {
  const run = repo.indexing;
  if (!run) return null;
  if (isRunning(repo)) {
    const since = parseTime(run.startedAt);
    return el("div", { class: "alert alert-run" },
      el("span", { class: "spinner", "aria-hidden": "true" }),
      el("span", { class: "alert-text" },
        run.state === "starting" ? "An index run is starting" : "An index run is in progress",
        since ? [" for ", el("span", { class: "elapsed", "data-since": run.startedAt }, duration(Date.now() - since.getTime()))] : null,
        run.pid ? ` · pid ${run.pid}` : null,
        el("span", { class: "run-stage" }, "now: ", runStage(repo, log))),
      el("span", { class: "muted small push" }, "its log follows below"));
  }
  return alertBox(new Error(`The last index run ${run.state === "failed-at-startup" ? "failed at startup" : run.state}` +
    `${run.exitCode !== null && run.exitCode !== undefined ? ` with exit code ${run.exitCode}` : ""} — see the log below.`));
}

function snapshotTable(snapshots) {
  if (!snapshots || snapshots.length === 0) return el("p", { class: "empty" }, "Nothing published yet.");
  return el("table", { class: "compact" },
    el("thead", {}, el("tr", {}, el("th", {}, "Snapshot"), el("th", { class: "num" }, "Size"), el("th", {}, "Written"))),
    el("tbody", {}, snapshots.map((snapshot) => {
      const written = new Date(snapshot.mtime * 1000);
      return el("tr", { class: snapshot.current ? "current" : null },
        el("td", { class: "mono small snapshot-name", title: snapshot.name },
          snapshot.current ? el("span", { class: "pill pill-good" }, "current") : null, " ", snapshot.name),
        el("td", { class: "num" }, bytes(snapshot.bytes)),
        el("td", {}, el("time", { title: absoluteTime(written) }, relativeTime(written))));
    })));
}

const CAPABILITY_FLAGS = [
  ["outlines", "Outlines"],
  ["definitions", "Definitions"],
  ["references", "References"],
  ["calls", "Calls"],
  ["types", "Type hierarchy"],
];

// The tool server's status for the repository: SCIP capabilities as marks,
// the syntax coverage as counts with the files that did not parse cleanly,
// what each language gets, what each tool answers from, the semantic
// table, and the rest as facts.
const SHOWN_APART = new Set(["repo", "indexed", "syntaxCounts", "error", "semantic", "tools",
  "languages", "syntaxGaps", "unsearchedFiles", ...CAPABILITY_FLAGS.map(([key]) => key)]);

function capabilityView(repo) {
  const caps = repo.capabilities;
  if (!caps || typeof caps !== "object") return el("p", { class: "empty" }, "No status.");
  if (!caps.indexed) {
    return el("div", {}, el("p", { class: "empty" }, "No published snapshot."),
      caps.error ? alertBox(new Error(caps.error)) : null);
  }
  const flags = el("ul", { class: "capabilities" }, CAPABILITY_FLAGS.filter(([key]) => key in caps).map(([key, label]) =>
    el("li", { class: caps[key] ? "yes" : "no" },
      el("span", { class: "mark", "aria-hidden": "true" }, caps[key] ? "✓" : "–"), label,
      el("span", { class: "sr-only" }, caps[key] ? " available" : " not available"))));
  const counts = caps.syntaxCounts && typeof caps.syntaxCounts === "object" ? coverage(caps.syntaxCounts) : null;
  const rest = Object.entries(caps).filter(([key]) => !SHOWN_APART.has(key));
  return el("div", { class: "capability-view" },
    flags,
    counts,
    caps.syntaxGaps ? syntaxGapsView(caps.syntaxGaps, caps.repo, isMinorGap(repo)) : null,
    caps.error ? alertBox(new Error(caps.error)) : null,
    Array.isArray(caps.languages) && caps.languages.length ? languageTable(caps.languages) : null,
    caps.tools && typeof caps.tools === "object" ? toolSources(caps.tools) : null,
    rest.length ? el("div", { class: "snapshot-facts" },
      el("h3", {}, "Published snapshot"),
      el("dl", { class: "kv" }, rest.map(([key, value]) => [el("dt", { title: key }, factLabel(key)), factValue(key, value)]))) : null,
    caps.semantic && typeof caps.semantic === "object" ? semanticFacts(caps.semantic) : null);
}

// The names of the status facts as a person reads them; a fact not named
// here is spelt out from its key ("scipCoverage": "Scip coverage").
const FACT_LABELS = {
  commit: "Commit",
  generation: "Snapshot generation",
  publishedAt: "Published",
  unsearchedNote: "Left out of text search",
  freshness: "Freshness",
  stale: "HEAD moved on",
  head: "Work tree HEAD",
  dirtyFiles: "Files changed since HEAD",
  dirtyPaths: "Changed files",
  dirtyNote: "Changed files mean",
  scipState: "SCIP data",
  scipCoverage: "SCIP coverage",
};

function factLabel(key) {
  if (FACT_LABELS[key]) return FACT_LABELS[key];
  const words = key.replace(/([a-z0-9])([A-Z])/g, "$1 $2").replace(/_/g, " ").toLowerCase();
  return words.charAt(0).toUpperCase() + words.slice(1);
}

// One fact as a person reads it: a time as a time, a list as a list, a
// digest in a fixed-width face.
function factValue(key, value) {
  if (value === null || value === undefined) return el("dd", {}, "—");
  if (typeof value === "boolean") return el("dd", {}, value ? "yes" : "no");
  if (/At$/.test(key) && parseTime(value)) return el("dd", {}, timeCell(value));
  if (Array.isArray(value)) return el("dd", { class: "mono small" }, value.map(String).join(", ") || "none");
  if (typeof value === "object") {
    return el("dd", {}, Object.entries(value).map(([name, inner]) => `${name}: ${inner === null ? "—" : String(inner)}`).join(" · "));
  }
  return el("dd", { class: typeof value === "string" && /^[0-9a-f]{16,}$/.test(value) ? "mono" : null }, String(value));
}

// The files that did not parse cleanly, each a link to its source.
function syntaxGapsView(gaps, slug, minor) {
  const files = [...(gaps.partial?.files ?? []).map((file) => ({ ...file, state: "partial" })),
    ...(gaps.failed?.files ?? []).map((file) => ({ ...file, state: "failed" }))];
  const total = (gaps.partial?.count ?? 0) + (gaps.failed?.count ?? 0);
  return el("div", { class: `syntax-gaps${minor ? " minor" : ""}` },
    el("p", { class: "small" }, gaps.note ?? ""),
    el("ul", { class: "gap-files" }, files.map((file) => el("li", {},
      el("span", { class: `swatch state-${file.state}`, "aria-hidden": "true" }),
      el("a", { class: "mono", href: fileHref(slug, file.path) }, file.path),
      file.reason ? el("span", { class: "muted small" }, ` — ${file.reason}`) : null))),
    total > files.length ? el("p", { class: "muted small" }, `and ${total - files.length} more (dravik status ${slug} names them)`) : null);
}

const LANGUAGE_COLUMNS = [
  ["declarations", "Declarations", "documentSymbols, goToDefinition"],
  ["text", "Text", "searchCode"],
  ["semantic", "Semantic", "semanticSearch"],
  ["preciseNavigation", "Precise navigation", "findReferences, callHierarchy, typeHierarchy, blastRadius, the package graph"],
];

// What an agent gets for each language of the repository.
function languageTable(languages) {
  const mark = (yes) => el("td", { class: `mark-cell ${yes ? "yes" : "no"}` }, yes ? "✓" : "–",
    el("span", { class: "sr-only" }, yes ? " yes" : " no"));
  const missing = languages.filter((entry) => entry.noScipReason);
  return el("div", { class: "languages" },
    el("h3", {}, "What each language gets"),
    el("table", { class: "compact language-table" },
      el("thead", {}, el("tr", {}, el("th", {}, "Language"), el("th", { class: "num" }, "Files"),
        LANGUAGE_COLUMNS.map(([, label, tools]) => el("th", { title: tools }, label)))),
      el("tbody", {}, languages.map((entry) => el("tr", { "data-language": entry.language },
        el("td", {}, entry.language),
        el("td", { class: "num" }, String(entry.files)),
        LANGUAGE_COLUMNS.map(([key]) => mark(Boolean(entry[key]))))))),
    missing.length ? el("ul", { class: "muted small no-scip" }, missing.map((entry) =>
      el("li", {}, el("strong", {}, entry.language), `: ${entry.noScipReason} — precise navigation needs SCIP data`))) : null);
}

// Which engine each tool answers from; "cannot answer" where none can.
function toolSources(tools) {
  return el("div", { class: "tool-sources" },
    el("h3", {}, "What each tool answers from"),
    el("ul", { class: "tool-source-list" }, Object.entries(tools).map(([name, source]) =>
      el("li", { class: source ? null : "muted" }, el("code", {}, name), " ",
        source ? el("span", { class: "chip" }, source) : el("span", { class: "small" }, "cannot answer")))));
}

// The vector table in brief: rows, model, truncation, and what its state
// means for an answer.
function semanticFacts(side) {
  const pairs = [
    ["Chunks", side.rows === undefined ? "—" : String(side.rows)],
    side.model ? ["Model", el("span", { class: "mono small" }, side.model)] : null,
    side.truncatedNote ? ["Token limit", el("span", { class: "small" }, side.truncatedNote)] : null,
    side.note ? ["Meaning", el("span", { class: "small" }, side.note)] : null,
  ].filter(Boolean);
  return el("div", { class: "semantic-facts" },
    el("h3", {}, "Semantic table"),
    el("dl", { class: "kv" }, pairs.map(([name, value]) => [el("dt", {}, name), el("dd", {}, value)])));
}

// Files per parse state, as a bar and a legend.
function coverage(counts) {
  const entries = Object.entries(counts).filter(([, count]) => typeof count === "number");
  const total = entries.reduce((sum, [, count]) => sum + count, 0);
  const bar = el("div", { class: "coverage-bar", role: "img", "aria-label": "files by parse state" });
  for (const [state, count] of entries) {
    if (!count) continue;
    const part = el("span", { class: `part state-${state}`, title: `${state}: ${count}` });
    part.style.flexGrow = String(count);
    bar.append(part);
  }
  return el("div", { class: "coverage" },
    el("div", { class: "coverage-title" }, `Syntax coverage · ${plural(total, "file")}`),
    total ? bar : null,
    el("ul", { class: "coverage-legend" }, entries.map(([state, count]) =>
      el("li", {}, el("span", { class: `swatch state-${state}`, "aria-hidden": "true" }), `${state} `,
        el("strong", {}, String(count))))));
}

// The packages of the repository and their neighbours in the package
// graph, which SCIP runs fill; an empty list says why it is empty.
function neighbourView(graph, repo) {
  const own = graph?.packages ?? [];
  const packageName = (label) => label.slice(label.indexOf(":") + 1);
  const ownNames = own.map(packageName).join(", ");
  let why;
  if (!own.length) {
    // --scip is offered only where an indexer reads the repository's language.
    const languageRow = (repo.capabilities?.languages ?? []).find((row) => row.language === repo.language);
    const noIndexer = languageRow?.noScipReason?.startsWith("no SCIP indexer reads");
    why = repo.scipState === "available"
      ? "SCIP recorded no package of this repository (no package manifest its indexer reads)"
      : repo.scipState === "pending" ? "the SCIP data the package graph comes from follows the snapshot"
      : noIndexer ? `the package graph comes from SCIP data, and ${languageRow.noScipReason}`
      : `no SCIP data, which the package graph comes from; dravik reindex ${repo.slug} --scip adds it`;
  }
  if (why) return el("div", { class: "neighbours" }, el("p", { class: "empty" }, `No packages: ${why}.`));
  const list = (labels, empty) => labels && labels.length
    ? el("ul", { class: "labels" }, labels.map((label) => {
      const colon = label.indexOf(":");
      const repoName = colon > 0 ? label.slice(0, colon) : "";
      return el("li", {}, repoName ? el("a", { href: repoHref(repoName) }, repoName) : null, repoName ? ":" : null,
        el("span", { class: "mono" }, colon >= 0 ? label.slice(colon + 1) : label),
        repoName ? null : el("span", { class: "muted small" }, " (external)"));
    }))
    : el("p", { class: "empty" }, `none — ${empty}`);
  return el("div", { class: "neighbours" },
    el("p", { class: "small neighbours-own" }, own.length === 1 ? "Package " : "Packages ",
      el("span", { class: "mono" }, ownNames)),
    el("div", { class: "neighbour-lists" },
      el("div", {}, el("h3", {}, "Depends on"),
        list(graph?.dependsOn, "its packages import no package the graph records")),
      el("div", {}, el("h3", {}, "Depended on by"),
        list(graph?.dependedOnBy, "no indexed repository imports its packages"))));
}

function fileOpener(slug) {
  const input = el("input", {
    type: "text", name: "p", class: "mono grow", placeholder: "path/in/the/repository",
    spellcheck: "false", autocomplete: "off", required: true, "aria-label": "File path",
  });
  const form = el("form", { class: "row" }, input, el("button", { type: "submit" }, "Open"));
  form.addEventListener("submit", (event) => {
    event.preventDefault();
    location.hash = fileHref(slug, input.value.trim().replace(/^\.?\/+/, ""));
  });
  return form;
}

function reindexForm(repo, started) {
  const scip = scipSelect("keep the repository's setting");
  // As `dravik reindex`: embedding unless the repository declined it.
  const semantic = el("input", { type: "checkbox", name: "semantic",
                                 checked: repo.semanticEnabled !== false && !repo.semanticDeclined });
  const button = el("button", { type: "submit", class: "primary" }, "Reindex");
  const result = el("div", { class: "form-result", "aria-live": "polite" });
  const form = el("form", { class: "stack reindex-form" },
    el("div", { class: "row options" },
      button,
      el("label", {}, "SCIP ", scip),
      el("label", { class: "check" }, semantic, "semantic index"),
      el("span", { class: "muted small push" }, "runs in the background; the log below follows it")),
    result);
  form.addEventListener("submit", (event) => {
    event.preventDefault();
    startRun({ button, result, started, url: repoApi(repo.slug, "/reindex"), body: runOptions(scip, semantic),
      note: (answer) => el("div", { class: "alert alert-good" },
        el("span", { class: "alert-text" }, `Reindex started${answer.pid ? ` (pid ${answer.pid})` : ""}.`)) });
  });
  return form;
}

function forgetForm(slug) {
  const confirm = el("input", {
    type: "text", name: "confirm", class: "mono grow", autocomplete: "off", spellcheck: "false",
    "aria-label": `Type ${slug} to confirm`,
  });
  const button = el("button", { type: "submit", class: "danger" }, "Forget repository");
  const result = el("div", { class: "form-result", "aria-live": "polite" });
  const form = el("form", { class: "stack" },
    el("p", {}, "Removes the registry row, the published snapshots, the text index and the vectors of ",
      el("strong", {}, slug), ". The working tree is not touched."),
    el("label", { class: "muted" }, "Type ", el("code", {}, slug), " to confirm"),
    el("div", { class: "row" }, confirm, button),
    result);
  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    button.disabled = true;
    try {
      const answer = await api(repoApi(slug, "/forget"), { method: "POST", body: { confirm: confirm.value } });
      flash = answer.message ?? `forgot ${slug}`;
      location.hash = "#/";
    } catch (error) {
      fill(result, alertBox(error));
      confirm.select();
    } finally {
      button.disabled = false;
    }
  });
  return form;
}

// Follows the index log: catches up chunk by chunk through nextOffset, then
// polls for growth (every second while a run is active). Keeps the view at
// the bottom while the reader is there.
function followLog(s, slug, pre, state, active, run = 0) {
  let offset = 0;
  let current = null;  // which run's log the text shown is of
  pre.classList.add("empty-log");
  async function step() {
    let answer;
    try {
      answer = await api(`${repoApi(slug, "/log")}?offset=${enc(offset)}&run=${enc(run)}`);
    } catch (error) {
      if (!s.alive) return;
      fill(state, alertBox(error));
      later(s, step, 5000);
      return;
    }
    if (!s.alive) return;
    if (answer.log !== current && offset > 0) {
      // Another run's log: read it from its start.
      current = answer.log;
      offset = 0;
      pre.textContent = "";
      later(s, step, 0);
      return;
    }
    current = answer.log;
    if (answer.chunk) {
      const atBottom = pre.scrollTop + pre.clientHeight >= pre.scrollHeight - 8;
      pre.append(answer.chunk);
      if (pre.textContent.length > LOG_KEEP_CHARS) pre.textContent = pre.textContent.slice(-LOG_KEEP_CHARS / 2);
      if (atBottom) pre.scrollTop = pre.scrollHeight;
    }
    pre.classList.toggle("empty-log", pre.textContent.length === 0);
    offset = answer.nextOffset;
    const live = active();
    fill(state,
      live ? el("span", { class: "live" }, el("span", { class: "dot" }), "following") : null,
      ` ${bytes(answer.size)}`);
    pre.dataset.offset = String(offset);
    later(s, step, answer.nextOffset < answer.size ? 0 : live ? 1000 : 3000);
  }
  step();
}

// --- source viewer ---------------------------------------------------------------------------

async function showFile(s, slug, params) {
  const path = params.get("p") ?? "";
  const line = Math.max(0, parseInt(params.get("line") ?? "", 10) || 0);
  const start = line
    ? Math.floor((line - 1) / PAGE_LINES) * PAGE_LINES + 1
    : Math.max(1, parseInt(params.get("start") ?? "1", 10) || 1);
  // One line more than a page tells whether another page follows.
  const slice = await api(`${repoApi(slug, "/file")}?p=${enc(path)}&start=${enc(start)}` +
    `&end=${enc(start + PAGE_LINES)}`);
  const lines = slice.lines.slice(0, PAGE_LINES);
  const more = slice.lines.length > PAGE_LINES;
  const last = start + lines.length - 1;
  const pageHref = (first) => `#/file/${enc(slug)}?p=${enc(path)}&start=${first}`;

  const pager = () => el("div", { class: "pager" },
    el("a", { class: `button${start <= 1 ? " disabled" : ""}`, href: start <= 1 ? null : pageHref(Math.max(1, start - PAGE_LINES)), "aria-disabled": start <= 1 ? "true" : null }, "← Previous 200"),
    el("span", { class: "muted" }, lines.length ? `lines ${start}–${last}` : "no lines here"),
    el("a", { class: `button${more ? "" : " disabled"}`, href: more ? pageHref(start + PAGE_LINES) : null, "aria-disabled": more ? null : "true" }, "Next 200 →"));

  const rows = lines.map((text, index) => {
    const number = start + index;
    return el("tr", { id: `L${number}`, class: number === line ? "target" : null },
      el("td", { class: "ln" }, el("a", { href: fileHref(slug, path, number), "aria-label": `line ${number}` }, String(number))),
      el("td", { class: "code" }, text));
  });
  const parts = path.split("/");
  fill(view,
    el("div", { class: "source-bar" },
      el("nav", { class: "crumbs", "aria-label": "Breadcrumb" },
        el("a", { href: "#/" }, "Overview"), " / ", el("a", { href: repoHref(slug) }, slug), " / ",
        el("span", { class: "mono" }, parts.slice(0, -1).map((part) => `${part}/`).join(""),
          el("strong", {}, parts[parts.length - 1]))),
      pager()),
    slice.truncated ? note("Part of this page was cut short: its lines are too long to show whole.", "warn") : null,
    slice.note ? note(slice.note, "warn") : null,
    slice.unavailable ? null : lines.length === 0
      ? el("p", { class: "empty" }, start === 1 ? "This file is empty." : "The file has no lines here.")
      : el("div", { class: "source-box" }, el("table", { class: "source" }, el("tbody", {}, rows))),
    lines.length > 40 ? el("div", { class: "source-foot" }, pager()) : null);
  const target = line ? view.querySelector("tr.target") : null;
  if (target) target.scrollIntoView({ block: "center" });
  else window.scrollTo(0, 0);
}

// --- search ------------------------------------------------------------------------------------

async function showSearch(s, params) {
  const query = params.get("q") ?? "";
  const repo = params.get("repo") ?? "";
  const input = el("input", {
    id: "search-q", type: "search", name: "q", value: query, class: "grow", autocomplete: "off",
    spellcheck: "false", placeholder: "Search code, symbols and meaning…", "aria-label": "Search query",
  });
  const repoSelect = el("select", { name: "repo", "aria-label": "Repository" },
    el("option", { value: "" }, "all repositories"),
    repo ? el("option", { value: repo, selected: true }, repo) : null);
  const form = el("form", { class: "search-form", role: "search" },
    input, repoSelect, el("button", { type: "submit", class: "primary" }, "Search"));
  form.addEventListener("submit", (event) => {
    event.preventDefault();
    const next = `#/search?q=${enc(input.value)}${repoSelect.value ? `&repo=${enc(repoSelect.value)}` : ""}`;
    if (location.hash === next) route();
    else location.hash = next;
  });
  const results = el("div", { class: "search-results" });
  fill(view, el("div", { class: "page-head" }, el("h1", {}, "Search")), form, results);

  // The repository choices arrive while the search runs.
  api("/api/repos").then((list) => {
    if (!s.alive) return;
    fill(repoSelect, el("option", { value: "" }, "all repositories"),
      list.repos.map((entry) => el("option", { value: entry.slug, selected: entry.slug === repo }, entry.slug)));
    if (repo && !list.repos.some((entry) => entry.slug === repo)) {
      repoSelect.append(el("option", { value: repo, selected: true }, repo));
    }
  }).catch(() => {});

  if (!query.trim()) {
    fill(results, el("p", { class: "empty" },
      "Text hits come from the full-text index of every repository. Choose a repository to add semantic and symbol hits."));
    if (!focusAfterRender) input.focus();
    return;
  }
  fill(results, el("p", { class: "muted" }, el("span", { class: "spinner" }), " Searching…"));
  let answer;
  try {
    answer = await api(`/api/search?q=${enc(query)}${repo ? `&repo=${enc(repo)}` : ""}`);
  } catch (error) {
    if (s.alive) fill(results, alertBox(error));
    return;
  }
  if (!s.alive) return;
  fill(results, searchColumns(answer));
}

function searchColumns(answer) {
  const lexical = answer.lexical;
  // A question was searched for its code terms only; a query for its words.
  const terms = lexical?.question ? lexical.terms ?? [] : queryTerms(answer.query);
  const textCount = lexical ? `${lexical.hits.length}${lexical.truncated ? ` of ${lexical.total}` : ""}` : null;
  const semanticCount = answer.semantic ? String(answer.semantic.results?.length ?? 0) : null;
  const symbolCount = answer.symbols ? String(answer.symbols.length) : null;
  const summary = el("p", { class: "search-summary muted" },
    answer.scoped ? ["in ", el("a", { href: repoHref(answer.repo) }, answer.repo)] : "in all repositories",
    typeof answer.elapsedMs === "number" ? ` · ${answer.elapsedMs} ms` : "");
  return el("div", {},
    summary,
    // Without a repository only the text column can answer, so it is widest.
    el("div", { class: answer.scoped ? "columns" : "columns unscoped" },
      column("Text", "text", textCount,
        answer.lexicalError ? alertBox(new Error(answer.lexicalError)) : null,
        lexical?.warning ? alertBox(new Error(lexical.warning), "warn") : null,
        lexical?.note ? alertBox(new Error(lexical.note), "warn") : null,
        lexical?.question ? questionNote(lexical.terms ?? []) : null,
        lexical && !(lexical.question && !lexical.terms?.length) ? textHits(lexical.hits, terms) : null),
      column("Semantic", "semantic", semanticCount,
        answer.scoped ? null : el("p", { class: "empty" }, "Choose a repository to search by meaning."),
        answer.semanticError ? alertBox(new Error(answer.semanticError)) : null,
        answer.semantic?.warning ? modelNote(answer.semantic.warning) : null,
        answer.semantic?.legs ? legsNote(answer.semantic.legs) : null,
        answer.semantic ? semanticHits(answer.semantic.results ?? [], answer.repo) : null),
      column("Symbols", "symbols", symbolCount,
        answer.scoped ? null : el("p", { class: "empty" }, "Choose a repository to look up symbols."),
        answer.symbolsError ? alertBox(new Error(answer.symbolsError)) : null,
        answer.scoped && !answer.symbols && !answer.symbolsError
          ? el("p", { class: "empty" }, "This repository has no published snapshot.") : null,
        answer.symbols && answer.symbolsSource === "declarations"
          ? el("p", { class: "muted small" }, "From declarations: this snapshot has no SCIP data.") : null,
        answer.symbols ? symbolHits(answer.symbols, answer.repo) : null)));
}

// What the embedding model says of itself (no known prefixes, a table made
// by another model): worth a look once, not a warning on every search.
function modelNote(text) {
  return el("details", { class: "model-note muted small" }, el("summary", {}, "About the embedding model"), text);
}

function column(title, key, count, ...body) {
  return el("section", { class: "column", "data-column": key },
    el("header", {}, el("h2", {}, title), count !== null ? el("span", { class: "count" }, count) : null),
    body);
}

// How the text column read a question in words.
function questionNote(terms) {
  if (!terms.length) {
    return el("p", { class: "empty" }, "This reads as a question and names no code, so text search has nothing to look for — the Semantic column answers it.");
  }
  return el("p", { class: "muted small question-note" }, "Read as a question: lines that hold ", anyOf(terms), ".");
}

// "a, b or c", each term as code.
function anyOf(terms) {
  return terms.flatMap((term, i) => [i ? (i === terms.length - 1 ? " or " : ", ") : "", el("code", {}, term)]);
}

// What each list the semantic hits are fused from searched for and found,
// under the names their hits' chips carry, or why it could not answer.
function legsNote(legs) {
  const line = (leg, chip, ...said) => el("li", { "data-leg": leg, class: legs[leg].unanswered ? "unanswered" : null },
    el("span", { class: "chip" }, chip), " ", legs[leg].unanswered ? `not answered — ${legs[leg].unanswered}` : said);
  const termed = (leg, chip, one, many, relation) => {
    const terms = legs[leg].terms ?? [];
    if (!terms.length) return line(leg, chip, "nothing to look for — the question names no code");
    return line(leg, chip, `${plural(legs[leg].hits ?? 0, one, many)} ${relation} `, anyOf(terms));
  };
  return el("ul", { class: "legs muted small" },
    legs.vector ? line("vector", "vector", plural(legs.vector.hits ?? 0, "nearest chunk")) : null,
    legs.text ? termed("text", "zoekt", "line", "lines", "holding") : null,
    legs.symbol ? termed("symbol", "symbol", "definition", "definitions", "of") : null);
}

// The words of a query worth marking in a hit: no field filters (r:, lang:),
// no negations, no operators, quotes removed.
function queryTerms(query) {
  return query.split(/\s+/)
    .filter((word) => word && !word.startsWith("-") && !/^[a-z]+:/i.test(word) && word.toLowerCase() !== "or")
    .map((word) => word.replace(/^"+|"+$/g, ""))
    .filter(Boolean);
}

function highlighted(text, terms) {
  if (!terms.length) return [text];
  const pattern = new RegExp(terms.map((term) => term.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")).join("|"), "gi");
  const parts = [];
  let at = 0;
  for (const match of text.matchAll(pattern)) {
    if (match.index > at) parts.push(text.slice(at, match.index));
    parts.push(el("mark", {}, match[0]));
    at = match.index + match[0].length;
  }
  if (at < text.length) parts.push(text.slice(at));
  return parts;
}

function textHits(hits, terms) {
  if (!hits.length) return el("p", { class: "empty" }, "No text hits.");
  // Consecutive hits in one file share one heading.
  const groups = [];
  for (const hit of hits) {
    const lastGroup = groups[groups.length - 1];
    if (lastGroup && lastGroup.repo === hit.repo && lastGroup.path === hit.path) lastGroup.hits.push(hit);
    else groups.push({ repo: hit.repo, path: hit.path, hits: [hit] });
  }
  return el("div", { class: "hit-list" }, groups.map((group) => el("div", { class: "file-group" },
    el("a", { class: "file-head", href: fileHref(group.repo, group.path, group.hits[0].lineNumber) },
      el("span", { class: "repo-tag" }, group.repo), " ", el("span", { class: "mono" }, group.path)),
    el("ol", { class: "hit-lines" }, group.hits.map((hit) => el("li", {},
      el("a", { class: "hit", href: fileHref(hit.repo, hit.path, hit.lineNumber), "data-line": hit.lineNumber },
        el("span", { class: "ln" }, hit.lineNumber > 0 ? String(hit.lineNumber) : "name"),
        el("code", { title: hit.lineText }, highlighted(hit.lineText.trim().slice(0, 400), terms)))))))));
}

// The fused score only orders the hits (a sum of 1/(60 + rank) over the
// lists that found one), so a hit shows its rank, with the score beside it
// as a figure rather than a bar that would read as a likeness.
const FUSED_SCORE_TITLE = "fused score: the sum of 1/(60 + rank) over the vector, text and symbol " +
  "lists that found this chunk — it orders the hits and says nothing of likeness on its own";

function semanticHits(results, repo) {
  if (!results.length) return el("p", { class: "empty" }, "No semantic hits.");
  return el("ol", { class: "hit-cards" }, results.map((hit, index) => {
    const snippet = String(hit.content ?? "").split("\n").filter((text) => !/^# file: /.test(text))
      .join("\n").replace(/^\n+/, "").split("\n").slice(0, 6).join("\n");
    return el("li", {}, el("a", {
      class: "hit-card", href: fileHref(hit.repo ?? repo, hit.filePath, hit.startLine), "data-line": hit.startLine,
    },
    el("div", { class: "hit-title" },
      el("span", { class: "mono" }, hit.filePath),
      el("span", { class: "muted" }, `:${hit.startLine}–${hit.endLine}`)),
    el("div", { class: "hit-meta" },
      hit.symbolName ? el("code", { class: "symbol" }, hit.symbolName) : null,
      el("span", { class: "rank" }, `#${index + 1}`),
      el("span", { class: "score", title: FUSED_SCORE_TITLE },
        typeof hit.score === "number" ? hit.score.toFixed(4) : "—"),
      (hit.sources ?? []).map((source) => el("span", { class: "chip" }, source))),
    snippet ? el("pre", { class: "snippet" }, snippet) : null));
  }));
}

function symbolHits(symbols, repo) {
  if (!symbols.length) return el("p", { class: "empty" }, "No symbol hits.");
  return el("ol", { class: "symbol-list" }, symbols.map((hit) => el("li", {},
    el("a", { class: "symbol-hit", href: fileHref(repo, hit.path, hit.startLine), "data-line": hit.startLine },
      el("span", { class: `kind kind-${String(hit.kind).toLowerCase()}` }, String(hit.kind).toLowerCase()),
      symbolName(hit.name),
      el("span", { class: "loc mono muted" }, `${hit.path}:${hit.startLine}`)))));
}

// A dotted symbol name with its last part stressed: "pkg.module.name".
function symbolName(name) {
  const text = String(name);
  const cut = text.lastIndexOf(".", text.length - 2) + 1;
  return el("code", { class: "symbol", title: text },
    cut > 0 ? el("span", { class: "symbol-scope" }, text.slice(0, cut)) : null, el("b", {}, text.slice(cut)));
}

// --- graph ----------------------------------------------------------------------------------------

async function showGraph(s) {
  const [graph, list] = await Promise.all([api("/api/graph"), api("/api/repos").catch(() => ({ repos: [] }))]);
  const registered = new Set(list.repos.map((repo) => repo.slug));
  const head = el("div", { class: "page-head" }, el("h1", {}, "Package graph"),
    el("p", { class: "muted" }, `${plural(graph.nodes.length, "package")} · ${plural(graph.edges.length, "dependency", "dependencies")}`));
  if (graph.nodes.length === 0) {
    fill(view, head, el("section", { class: "panel" }, el("p", { class: "empty" },
      "No packages yet. The graph is filled by index runs with SCIP enrichment.")));
    return;
  }
  const picture = graphPicture(s, graph, registered);
  fill(view, head, picture);
}

const PALETTE_SIZE = 10;

function graphPicture(s, graph, registered) {
  const key = (id) => JSON.stringify(id);
  const nodes = graph.nodes.map((node, index) => ({ ...node, index, out: [], in: [] }));
  const byId = new Map(nodes.map((node) => [key(node.id), node]));
  const edges = [];
  for (const edge of graph.edges) {
    const from = byId.get(key(edge.from));
    const to = byId.get(key(edge.to));
    if (!from || !to || from === to) continue;
    edges.push({ from, to });
    from.out.push(to);
    to.in.push(from);
  }
  const repos = [...new Set(nodes.map((node) => node.repo ?? ""))].sort();
  const tone = new Map(repos.map((repo, index) => [repo, index % PALETTE_SIZE]));
  const labelAll = nodes.length <= 60;

  const edgeLayer = svgEl("g", { class: "edges" });
  const nodeLayer = svgEl("g", { class: "nodes" });
  const svg = svgEl("svg", { class: "graph", role: "img", "aria-label": "package dependency graph" },
    svgEl("defs", {}, svgEl("marker", {
      id: "arrow", viewBox: "0 0 10 10", refX: "10", refY: "5", markerWidth: "7", markerHeight: "7",
      orient: "auto-start-reverse",
    }, svgEl("path", { d: "M0,0 L10,5 L0,10 z" }))),
    edgeLayer, nodeLayer);
  for (const edge of edges) {
    edge.line = svgEl("line", { "marker-end": "url(#arrow)" });
    edgeLayer.append(edge.line);
  }
  const details = el("aside", { class: "graph-details" },
    el("p", { class: "muted" }, "Select a package to see its dependencies."));
  for (const node of nodes) {
    const label = node.repo ? `${node.repo}:${node.name}` : String(node.name);
    node.radius = (nodes.length > 100 ? 3.5 : 5) + Math.min(5, Math.sqrt(node.in.length + node.out.length) * 1.2);
    node.group = svgEl("g", {
      class: `node tone-${tone.get(node.repo ?? "")}${registered.has(node.repo) ? "" : " external"}`,
      tabindex: "0", "data-label": label,
    }, svgEl("title", {}, label), svgEl("circle", { r: node.radius }),
    svgEl("text", { class: labelAll ? "label" : "label hover-only", x: node.radius + 4, y: 4 }, String(node.name)));
    node.group.addEventListener("mouseenter", () => focusNode(node));
    node.group.addEventListener("mouseleave", () => focusNode(null));
    node.group.addEventListener("focus", () => focusNode(node));
    node.group.addEventListener("click", () => select(node));
    node.group.addEventListener("keydown", (event) => {
      if (event.key === "Enter") select(node);
    });
    nodeLayer.append(node.group);
  }

  let selected = null;
  // Highlights a package with its neighbours and edges (the selected one
  // when nothing is under the pointer).
  function focusNode(node) {
    const target = node ?? selected;
    svg.classList.toggle("focusing", Boolean(target));
    const near = new Set(target ? [target, ...target.in, ...target.out] : []);
    for (const other of nodes) other.group.classList.toggle("near", near.has(other));
    for (const edge of edges) edge.line.classList.toggle("near", edge.from === target || edge.to === target);
  }
  function select(node) {
    selected = node;
    for (const other of nodes) other.group.classList.toggle("selected", other === node);
    focusNode(node);
    const names = (list) => list.length
      ? el("ul", { class: "labels" }, list.map((other) => el("li", { class: "mono" },
        other.repo ? `${other.repo}:${other.name}` : [String(other.name), " ", el("span", { class: "chip" }, "external")])))
      : el("p", { class: "empty" }, "none");
    fill(details,
      el("h2", { class: "mono" }, String(node.name)),
      el("p", {}, node.repo
        ? registered.has(node.repo) ? ["in ", el("a", { href: repoHref(node.repo) }, node.repo)] : `in ${node.repo}`
        : "no repository"),
      el("h3", {}, `Depends on (${node.out.length})`), names(node.out),
      el("h3", {}, `Depended on by (${node.in.length})`), names(node.in));
  }

  const legend = el("ul", { class: "legend" }, repos.map((repo) => el("li", {},
    el("span", { class: `swatch tone-${tone.get(repo)}`, "aria-hidden": "true" }),
    registered.has(repo) ? el("a", { href: repoHref(repo) }, repo) : repo || "external")));

  // Packages, labels and arrows keep their size on screen at any zoom:
  // `unit` is the length in layout units of one screen pixel.
  const viewBox = { x: 0, y: 0, w: 1, h: 1 };
  let unit = 1;
  const screen = () => ({ width: svg.clientWidth || 900, height: svg.clientHeight || 600 });
  const layout = forceLayout(nodes, edges, screen().width / screen().height);
  function draw() {
    const scale = unit.toFixed(4);
    for (const node of nodes) {
      node.group.setAttribute("transform", `translate(${node.x.toFixed(1)},${node.y.toFixed(1)}) scale(${scale})`);
    }
    svg.style.setProperty("--unit", scale);
    for (const edge of edges) {
      const dx = edge.to.x - edge.from.x;
      const dy = edge.to.y - edge.from.y;
      const length = Math.hypot(dx, dy) || 1;
      const ux = (dx / length) * unit;
      const uy = (dy / length) * unit;
      edge.line.setAttribute("x1", (edge.from.x + ux * edge.from.radius).toFixed(1));
      edge.line.setAttribute("y1", (edge.from.y + uy * edge.from.radius).toFixed(1));
      edge.line.setAttribute("x2", (edge.to.x - ux * (edge.to.radius + 1.5)).toFixed(1));
      edge.line.setAttribute("y2", (edge.to.y - uy * (edge.to.radius + 1.5)).toFixed(1));
    }
  }
  // Shows the whole layout, with room for the labels when they are shown.
  function fit() {
    let minX = Infinity, minY = Infinity, maxX = -Infinity, maxY = -Infinity;
    for (const node of nodes) {
      minX = Math.min(minX, node.x); maxX = Math.max(maxX, node.x);
      minY = Math.min(minY, node.y); maxY = Math.max(maxY, node.y);
    }
    const { width, height } = screen();
    const margin = 30;
    const labels = labelAll ? 130 : 0;
    // A small graph is shown at most a little enlarged, not spread over the picture.
    unit = Math.max((maxX - minX) / Math.max(50, width - 2 * margin - labels),
      (maxY - minY) / Math.max(50, height - 2 * margin), 0.25);
    const centreX = (minX + maxX) / 2 + (labels / 2) * unit;
    const centreY = (minY + maxY) / 2;
    Object.assign(viewBox, {
      x: centreX - (width / 2) * unit, y: centreY - (height / 2) * unit, w: width * unit, h: height * unit,
    });
    applyViewBox();
  }
  function applyViewBox() {
    unit = viewBox.w / screen().width;
    svg.setAttribute("viewBox", `${viewBox.x} ${viewBox.y} ${viewBox.w} ${viewBox.h}`);
  }

  // Settles a few iterations per frame, so the page stays responsive and
  // the reader sees the layout unfold.
  function frame() {
    if (!s.alive) return;
    const done = layout.run(12);
    fit();
    draw();
    if (done) svg.dataset.settled = "true";
    else requestAnimationFrame(frame);
  }
  fit();
  draw();
  requestAnimationFrame(frame);

  // Wheel zooms around the pointer; dragging the background pans.
  svg.addEventListener("wheel", (event) => {
    event.preventDefault();
    const box = svg.getBoundingClientRect();
    const px = viewBox.x + ((event.clientX - box.left) / box.width) * viewBox.w;
    const py = viewBox.y + ((event.clientY - box.top) / box.height) * viewBox.h;
    const factor = Math.exp(event.deltaY * 0.0015);
    viewBox.x = px - (px - viewBox.x) * factor;
    viewBox.y = py - (py - viewBox.y) * factor;
    viewBox.w *= factor;
    viewBox.h *= factor;
    applyViewBox();
    draw();
  }, { passive: false });
  let drag = null;
  svg.addEventListener("pointerdown", (event) => {
    if (event.target.closest(".node")) return;
    drag = { x: event.clientX, y: event.clientY, box: { ...viewBox } };
    svg.setPointerCapture(event.pointerId);
  });
  svg.addEventListener("pointermove", (event) => {
    if (!drag) return;
    const box = svg.getBoundingClientRect();
    const scale = Math.max(drag.box.w / box.width, drag.box.h / box.height);
    viewBox.x = drag.box.x - (event.clientX - drag.x) * scale;
    viewBox.y = drag.box.y - (event.clientY - drag.y) * scale;
    applyViewBox();
  });
  svg.addEventListener("pointerup", () => { drag = null; });

  return el("div", { class: "graph-layout" },
    el("section", { class: "panel graph-panel" },
      el("header", { class: "panel-head" }, legend,
        el("span", { class: "muted small push" }, "scroll to zoom · drag to pan")),
      svg),
    el("section", { class: "panel" }, details));
}

// A force layout (repulsion between all pairs, springs along edges, a pull
// of each package towards its repository's centre and a weak one towards the
// middle, weaker sideways for a wide picture of `aspect` width to height),
// cooled over a fixed number of iterations. Starts from a sunflower spiral
// ordered by repository, so the same graph always lays out the same.
function forceLayout(nodes, edges, aspect = 1.5) {
  const count = nodes.length;
  const order = [...nodes].sort((a, b) => String(a.repo ?? "").localeCompare(String(b.repo ?? "")) ||
    String(a.name).localeCompare(String(b.name)));
  const spacing = 28;
  order.forEach((node, rank) => {
    const radius = spacing * Math.sqrt(rank + 0.5);
    const angle = rank * 2.399963;
    node.x = radius * Math.cos(angle) * Math.sqrt(aspect);
    node.y = radius * Math.sin(angle) / Math.sqrt(aspect);
  });
  const k = 46;
  const total = Math.max(60, Math.min(400, Math.floor(4e7 / Math.max(1, count * count))));
  const dx = new Float64Array(count);
  const dy = new Float64Array(count);
  const wideX = 1 / aspect;
  const wideY = aspect;
  let iteration = 0;
  return {
    // Runs up to `steps` iterations; true once the layout has settled.
    run(steps) {
      for (let step = 0; step < steps && iteration < total; step += 1, iteration += 1) {
        const temperature = k * 2 * (1 - iteration / total) + 0.5;
        dx.fill(0);
        dy.fill(0);
        for (let i = 0; i < count; i += 1) {
          const a = nodes[i];
          for (let j = i + 1; j < count; j += 1) {
            const b = nodes[j];
            let ex = a.x - b.x;
            let ey = a.y - b.y;
            let d2 = ex * ex + ey * ey;
            if (d2 < 0.01) {
              ex = (i - j) * 0.1;
              ey = 0.1;
              d2 = ex * ex + ey * ey;
            }
            const force = (k * k) / d2;
            dx[i] += ex * force; dy[i] += ey * force;
            dx[j] -= ex * force; dy[j] -= ey * force;
          }
        }
        for (const edge of edges) {
          const ex = edge.to.x - edge.from.x;
          const ey = edge.to.y - edge.from.y;
          const d = Math.hypot(ex, ey) || 0.01;
          const force = d / k;
          dx[edge.from.index] += ex * force; dy[edge.from.index] += ey * force;
          dx[edge.to.index] -= ex * force; dy[edge.to.index] -= ey * force;
        }
        const centres = new Map();
        for (const node of nodes) {
          const centre = centres.get(node.repo) ?? { x: 0, y: 0, n: 0 };
          centre.x += node.x; centre.y += node.y; centre.n += 1;
          centres.set(node.repo, centre);
        }
        for (let i = 0; i < count; i += 1) {
          const node = nodes[i];
          const centre = centres.get(node.repo);
          dx[i] += ((centre.x / centre.n - node.x) * 0.05 - node.x * 0.03) * wideX;
          dy[i] += ((centre.y / centre.n - node.y) * 0.05 - node.y * 0.03) * wideY;
          const d = Math.hypot(dx[i], dy[i]) || 1;
          const move = Math.min(d, temperature);
          node.x += (dx[i] / d) * move;
          node.y += (dy[i] / d) * move;
        }
      }
      return iteration >= total;
    },
  };
}

// --- tools ----------------------------------------------------------------------------------------

async function showTools(s, name) {
  const [catalog, list] = await Promise.all([api("/api/tools"), api("/api/repos").catch(() => ({ repos: [] }))]);
  const tools = catalog.tools;
  const chosen = tools.find((tool) => tool.name === name) ?? tools[0];
  const menu = el("nav", { class: "tool-menu", "aria-label": "Tools" }, el("ol", {}, tools.map((tool) =>
    el("li", {}, el("a", {
      href: `#/tools/${enc(tool.name)}`, "aria-current": tool === chosen ? "page" : null, "data-tool": tool.name,
    }, el("span", { class: "mono" }, tool.name), el("span", { class: "muted small" }, tool.description))))));
  fill(view,
    el("div", { class: "page-head" }, el("h1", {}, "Agent tools"),
      el("p", { class: "muted" }, `${plural(tools.length, "tool")} of the agent tool server, run inside the dashboard.`)),
    el("div", { class: "tools-layout" }, menu, chosen ? toolPanel(s, chosen, list.repos) : el("p", { class: "empty" }, "No tools.")));
}

// A form for one tool: a field per parameter by its type, required ones
// marked, defaults shown; the answer pretty-printed with its elapsed time.
function toolPanel(s, tool, repos) {
  const fields = tool.params.map((param) => toolField(param, repos));
  const result = el("div", { class: "tool-result", "aria-live": "polite" });
  const button = el("button", { type: "submit", class: "primary" }, "Run ", el("span", { class: "mono" }, tool.name));
  const form = el("form", { class: "tool-form", "data-tool": tool.name },
    fields.map((field) => field.row),
    el("div", { class: "row" }, button, el("span", { class: "muted small" }, "Enter runs the tool")));
  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    const body = {};
    try {
      for (const field of fields) {
        const value = field.read();
        if (value !== undefined) body[field.param.name] = value;
      }
    } catch (problem) {
      fill(result, alertBox(problem));
      return;
    }
    button.disabled = true;
    fill(result, el("p", { class: "muted" }, el("span", { class: "spinner" }), " Running…"));
    try {
      const answer = await api(`/api/tools/${enc(tool.name)}/invoke`, { method: "POST", body });
      if (!s.alive) return;
      fill(result,
        el("div", { class: "result-head" }, el("h3", {}, "Result"),
          el("span", { class: "pill pill-good elapsed-ms" }, `${answer.elapsedMs} ms`)),
        jsonView(answer.result));
    } catch (error) {
      if (s.alive) fill(result, alertBox(error));
    } finally {
      button.disabled = false;
    }
  });
  return el("section", { class: "panel tool-panel" },
    el("header", { class: "panel-head" }, el("h2", { class: "mono" }, tool.name)),
    tool.description ? el("p", {}, tool.description) : null,
    tool.params.length ? null : el("p", { class: "muted" }, "This tool takes no parameters."),
    form,
    result);
}

function toolField(param, repos) {
  const type = String(param.type ?? "str");
  const id = `param-${param.name}`;
  const hasDefault = !param.required && param.default !== null && param.default !== undefined;
  const defaultText = hasDefault ? JSON.stringify(param.default) : null;
  let input;
  let read;
  let choices = null;
  if (/\bbool\b/.test(type)) {
    input = el("select", { id, name: param.name },
      param.required ? null : el("option", { value: "" }, hasDefault ? `default (${defaultText})` : "default"),
      el("option", { value: "true" }, "true"),
      el("option", { value: "false" }, "false"));
    read = () => (input.value === "" ? undefined : input.value === "true");
  } else if (/\b(int|float)\b/.test(type)) {
    input = el("input", { id, name: param.name, type: "number", step: /\bint\b/.test(type) ? "1" : "any",
      placeholder: defaultText ?? "" });
    read = () => {
      if (input.value.trim() === "") return undefined;
      const value = Number(input.value);
      if (!Number.isFinite(value)) throw new Error(`${param.name} must be a number`);
      return value;
    };
  } else if (/\b(list|dict|List|Dict|Sequence|Mapping)\b|\[/.test(type)) {
    input = el("textarea", { id, name: param.name, rows: "2", class: "mono", spellcheck: "false",
      placeholder: defaultText ?? "JSON" });
    read = () => {
      if (input.value.trim() === "") return undefined;
      try {
        return JSON.parse(input.value);
      } catch {
        throw new Error(`${param.name} must be JSON, such as ["a", "b"]`);
      }
    };
  } else {
    const suggestions = param.name === "repo" ? repos.map((repo) => repo.slug)
      : param.name === "repo_path" ? repos.map((repo) => repo.path) : [];
    input = el("input", { id, name: param.name, type: "text", class: "mono", autocomplete: "off", spellcheck: "false",
      placeholder: defaultText ?? "", list: suggestions.length ? `${id}-choices` : null });
    read = () => (input.value === "" ? undefined : input.value);
    if (suggestions.length) {
      choices = el("datalist", { id: `${id}-choices` }, suggestions.map((value) => el("option", { value })));
    }
  }
  input.required = Boolean(param.required) && input.tagName !== "SELECT";
  const row = el("div", { class: "field" },
    el("label", { for: id },
      el("span", { class: "mono field-name" }, param.name),
      param.required ? el("span", { class: "required", title: "required" }, "*") : null,
      el("span", { class: "chip type" }, type),
      hasDefault ? el("span", { class: "muted small" }, `default ${defaultText}`) : null,
      !param.required && !hasDefault ? el("span", { class: "muted small" }, "optional") : null),
    input, choices);
  return { param, row, read };
}

// JSON pretty-printed, with keys, strings, numbers and literals told apart.
// Very large answers are shown as plain text.
function jsonView(value) {
  const text = JSON.stringify(value, null, 2) ?? "null";
  const pre = el("pre", { class: "json" });
  if (text.length > 300_000) {
    pre.textContent = text;
    return pre;
  }
  const pattern = /("(?:[^"\\]|\\.)*")(\s*:)?|\b(true|false|null)\b|(-?\d+(?:\.\d+)?(?:[eE][+-]?\d+)?)/g;
  let at = 0;
  for (const match of text.matchAll(pattern)) {
    if (match.index > at) pre.append(text.slice(at, match.index));
    if (match[1]) {
      pre.append(el("span", { class: match[2] ? "j-key" : "j-str" }, match[1]));
      if (match[2]) pre.append(match[2]);
    } else if (match[3]) {
      pre.append(el("span", { class: "j-lit" }, match[3]));
    } else {
      pre.append(el("span", { class: "j-num" }, match[4]));
    }
    at = match.index + match[0].length;
  }
  if (at < text.length) pre.append(text.slice(at));
  return pre;
}

// --- routing and keys -------------------------------------------------------------------------------

let focusAfterRender = false;

async function route() {
  const s = newSession();
  const hash = location.hash.replace(/^#/, "") || "/";
  const question = hash.indexOf("?");
  const path = question < 0 ? hash : hash.slice(0, question);
  const params = new URLSearchParams(question < 0 ? "" : hash.slice(question + 1));
  let parts;
  try {
    parts = path.split("/").filter(Boolean).map(decodeURIComponent);
  } catch {
    parts = [];
  }
  const section = { repo: "overview", file: "overview", search: "search", graph: "graph", tools: "tools" }[parts[0]] ?? "overview";
  for (const link of document.querySelectorAll("[data-nav]")) {
    if (link.dataset.nav === section) link.setAttribute("aria-current", "page");
    else link.removeAttribute("aria-current");
  }
  document.title = `dravik · ${parts[0] === "repo" || parts[0] === "file" ? parts[1] : section}`;
  view.setAttribute("aria-busy", "true");
  view.dataset.view = parts[0] ?? "overview";
  try {
    if (parts[0] === "repo" && parts[1] !== undefined) await showRepo(s, parts[1]);
    else if (parts[0] === "file" && parts[1] !== undefined) await showFile(s, parts[1], params);
    else if (parts[0] === "search") await showSearch(s, params);
    else if (parts[0] === "graph") await showGraph(s);
    else if (parts[0] === "tools") await showTools(s, parts[1]);
    else await showOverview(s);
  } catch (error) {
    if (s.alive) {
      fill(view, el("div", { class: "page-head" }, el("h1", {}, "Something went wrong")), alertBox(error),
        el("p", {}, el("a", { href: "#/" }, "Back to the overview")));
    }
  } finally {
    if (s.alive) {
      view.removeAttribute("aria-busy");
      if (focusAfterRender) {
        focusAfterRender = false;
        document.getElementById("search-q")?.focus();
      }
    }
  }
}

function typingInto(target) {
  return target instanceof HTMLElement &&
    (target.isContentEditable || ["INPUT", "TEXTAREA", "SELECT"].includes(target.tagName));
}

document.addEventListener("keydown", (event) => {
  if (event.key === "/" && !event.ctrlKey && !event.metaKey && !event.altKey && !typingInto(event.target)) {
    event.preventDefault();
    const box = document.getElementById("search-q");
    if (box) {
      box.focus();
      box.select();
    } else {
      focusAfterRender = true;
      location.hash = "#/search";
    }
  } else if (event.key === "Escape" && typingInto(event.target)) {
    event.target.blur();
  }
});

window.addEventListener("hashchange", route);
route();
