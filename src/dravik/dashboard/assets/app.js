// The dashboard page: overview, repositories, one repository with its
// snapshots and log, the source viewer and the package graph.
//
// Every text that comes from the server is put into the page as text
// (text nodes, textContent), never as HTML; every value placed in a URL is
// encoded with encodeURIComponent.

const view = document.getElementById("view");
const PAGE_LINES = 200;
let refreshTimer = null;

// --- helpers ---------------------------------------------------------------

function el(tag, attributes = {}, ...children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) {
    if (value !== null && value !== undefined) node.setAttribute(name, value);
  }
  for (const child of children.flat()) {
    if (child === null || child === undefined) continue;
    node.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return node;
}

async function api(path) {
  const response = await fetch(path, { headers: { Accept: "application/json" } });
  const payload = await response.json();
  if (!response.ok) throw new Error(payload.error || `${response.status} ${response.statusText}`);
  return payload;
}

function repoPath(slug, suffix = "") {
  return `/api/repos/${encodeURIComponent(slug)}${suffix}`;
}

function bytes(count) {
  const units = ["B", "KB", "MB", "GB", "TB"];
  let value = count;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return `${unit === 0 ? value : value.toFixed(1)} ${units[unit]}`;
}

function when(iso) {
  return iso ? new Date(iso).toLocaleString() : "—";
}

function facts(pairs) {
  return el("dl", { class: "facts" },
    pairs.map(([name, value]) => el("div", {}, el("dt", {}, name), el("dd", {}, value ?? "—"))));
}

function showError(error) {
  view.replaceChildren(el("p", { class: "error" }, error.message));
}

function statusCell(status) {
  return el("td", { class: `status-${status}` }, status);
}

// --- overview ----------------------------------------------------------------

async function showOverview() {
  const [overview, list] = await Promise.all([api("/api/overview"), api("/api/repos")]);
  const rows = list.repos.map((repo) => el("tr", {},
    el("td", {}, el("a", { href: `#/repo/${encodeURIComponent(repo.slug)}` }, repo.slug)),
    statusCell(repo.status),
    el("td", {}, repo.language),
    el("td", {}, repo.freshness ? (repo.freshness.commit || "").slice(0, 10) : "—"),
    el("td", {}, repo.freshness ? repo.freshness.freshness : "—"),
    el("td", {}, when(repo.lastIndexed)),
    el("td", {}, repo.indexing ? repo.indexing.state : ""),
    el("td", { class: "num" }, bytes(repo.storageBytes.total))));
  view.replaceChildren(
    facts([
      ["version", overview.version],
      ["data directory", overview.dataDir],
      ["search server", overview.zoektRunning ? overview.zoektBase : "not running"],
      ["repositories", String(overview.repos)],
      ["disk", bytes(overview.diskBytes)],
    ]),
    el("h2", {}, "Repositories"),
    rows.length === 0
      ? el("p", { class: "muted" }, "No repository is registered yet — run dravik index <path>.")
      : el("table", {},
        el("thead", {}, el("tr", {}, ["slug", "status", "language", "commit", "freshness",
          "last indexed", "index run", "storage"].map((name) => el("th", {}, name)))),
        el("tbody", {}, rows)));
  if (list.repos.some((repo) => repo.indexing)) refreshTimer = setTimeout(route, 3000);
}

// --- one repository ------------------------------------------------------------

async function followLog(slug, pre, offset) {
  if (!pre.isConnected) return;
  try {
    const answer = await api(`${repoPath(slug, "/log")}?offset=${encodeURIComponent(offset)}`);
    if (answer.chunk) pre.append(document.createTextNode(answer.chunk));
    if (answer.size === 0 && offset === 0) pre.textContent = "(no log yet)";
    const more = answer.nextOffset < answer.size;
    refreshTimer = setTimeout(() => followLog(slug, pre, answer.nextOffset), more ? 0 : 2000);
  } catch (error) {
    pre.textContent = error.message;
  }
}

function labelList(labels) {
  return labels.length === 0
    ? el("p", { class: "muted" }, "none")
    : el("ul", {}, labels.map((label) => el("li", {}, label)));
}

async function showRepo(slug) {
  const repo = await api(repoPath(slug));
  const snapshots = repo.snapshots.map((snapshot) => el("tr", {},
    el("td", {}, snapshot.name, snapshot.current ? el("span", { class: "muted" }, " (current)") : null),
    el("td", { class: "num" }, bytes(snapshot.bytes)),
    el("td", {}, new Date(snapshot.mtime * 1000).toLocaleString())));
  const pathInput = el("input", { type: "text", name: "p", placeholder: "path/in/the/repository", size: "50" });
  const opener = el("form", {}, pathInput, " ", el("button", { type: "submit" }, "Open file"));
  opener.addEventListener("submit", (event) => {
    event.preventDefault();
    location.hash = `#/file/${encodeURIComponent(slug)}?p=${encodeURIComponent(pathInput.value)}`;
  });
  const log = el("pre", { class: "log" });
  view.replaceChildren(
    el("h2", {}, repo.slug),
    facts([
      ["path", repo.path],
      ["status", repo.status],
      ["language", repo.language],
      ["SCIP", `${repo.scipState ?? "—"}${repo.scipEnabled ? "" : " (disabled)"}`],
      ["commit", repo.freshness ? repo.freshness.commit : null],
      ["freshness", repo.freshness ? repo.freshness.freshness : null],
      ["last indexed", when(repo.lastIndexed)],
      ["semantic index", when(repo.semanticIndexedAt)],
      ["index run", repo.indexing ? repo.indexing.state : "none"],
      ["storage", bytes(repo.storageBytes.total)],
    ]),
    repo.recovery ? el("p", { class: "error" }, repo.recovery) : null,
    el("h2", {}, "Source"),
    opener,
    el("h2", {}, "Snapshots"),
    snapshots.length === 0
      ? el("p", { class: "muted" }, "Nothing published yet.")
      : el("table", {}, el("thead", {}, el("tr", {}, el("th", {}, "file"), el("th", {}, "size"),
        el("th", {}, "written"))), el("tbody", {}, snapshots)),
    el("h2", {}, "Capabilities"),
    el("pre", { class: "log" }, JSON.stringify(repo.capabilities, null, 2)),
    el("h2", {}, "Depends on"),
    labelList(repo.graph.dependsOn),
    el("h2", {}, "Depended on by"),
    labelList(repo.graph.dependedOnBy),
    el("h2", {}, "Index log"),
    el("p", { class: "muted" }, repo.logPath ?? ""),
    log);
  followLog(slug, log, 0);
}

// --- source viewer ---------------------------------------------------------------

async function showFile(slug, params) {
  const path = params.get("p") || "";
  const start = Math.max(1, parseInt(params.get("start") || "1", 10) || 1);
  const target = parseInt(params.get("line") || "0", 10);
  const query = `?p=${encodeURIComponent(path)}&start=${encodeURIComponent(start)}` +
    `&end=${encodeURIComponent(start + PAGE_LINES - 1)}`;
  const slice = await api(repoPath(slug, "/file") + query);
  const page = (first) =>
    `#/file/${encodeURIComponent(slug)}?p=${encodeURIComponent(path)}&start=${first}`;
  const rows = slice.lines.map((line, index) => el("tr", { class: start + index === target ? "target" : null },
    el("td", { class: "num" }, String(start + index)), el("td", {}, line)));
  const previous = el("button", { type: "button" }, "Previous");
  previous.disabled = start <= 1;
  previous.addEventListener("click", () => { location.hash = page(Math.max(1, start - PAGE_LINES)); });
  const next = el("button", { type: "button" }, "Next");
  next.disabled = slice.lines.length < PAGE_LINES;
  next.addEventListener("click", () => { location.hash = page(start + PAGE_LINES); });
  view.replaceChildren(
    el("h2", {}, el("a", { href: `#/repo/${encodeURIComponent(slug)}` }, slug), " / ", path),
    el("div", { class: "pager" }, previous, next),
    el("table", { class: "source" }, el("tbody", {}, rows)),
    slice.truncated ? el("p", { class: "muted" }, "This page was cut short: the lines are too long.") : null);
  const marked = view.querySelector("tr.target");
  if (marked) marked.scrollIntoView({ block: "center" });
}

// --- graph ---------------------------------------------------------------------------

function svg(tag, attributes = {}) {
  const node = document.createElementNS("http://www.w3.org/2000/svg", tag);
  for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, String(value));
  return node;
}

async function showGraph() {
  const graph = await api("/api/graph");
  if (graph.nodes.length === 0) {
    view.replaceChildren(el("p", { class: "muted" }, "No package graph yet: index repositories with SCIP."));
    return;
  }
  const size = 800;
  const radius = size / 2 - 120;
  const place = new Map();
  graph.nodes.forEach((node, index) => {
    const angle = (2 * Math.PI * index) / graph.nodes.length;
    place.set(JSON.stringify(node.id), {
      x: size / 2 + radius * Math.cos(angle),
      y: size / 2 + radius * Math.sin(angle),
      node,
    });
  });
  const picture = svg("svg", { class: "graph", viewBox: `0 0 ${size} ${size}` });
  for (const edge of graph.edges) {
    const from = place.get(JSON.stringify(edge.from));
    const to = place.get(JSON.stringify(edge.to));
    if (from && to) picture.append(svg("line", { x1: from.x, y1: from.y, x2: to.x, y2: to.y }));
  }
  for (const { x, y, node } of place.values()) {
    const dot = svg("circle", { cx: x, cy: y, r: 5, class: node.repo ? "" : "external" });
    const label = svg("text", { x: x + 8, y: y + 4 });
    label.textContent = node.repo ? `${node.repo}:${node.name}` : node.name;
    picture.append(dot, label);
  }
  view.replaceChildren(el("h2", {}, "Package graph"), picture);
}

// --- routing ---------------------------------------------------------------------------

async function route() {
  clearTimeout(refreshTimer);
  const hash = location.hash.replace(/^#/, "") || "/";
  const [path, search = ""] = hash.split("?");
  const params = new URLSearchParams(search);
  const parts = path.split("/").filter(Boolean).map(decodeURIComponent);
  try {
    if (parts[0] === "repo" && parts[1]) await showRepo(parts[1]);
    else if (parts[0] === "file" && parts[1]) await showFile(parts[1], params);
    else if (parts[0] === "graph") await showGraph();
    else await showOverview();
  } catch (error) {
    showError(error);
  }
}

window.addEventListener("hashchange", route);
route();
