// What the node tests share: fixture repositories indexed into a data root
// of their own for dravik, a tool's answer, and the dashboard as a child
// process. Uses only node's own modules.
"use strict";

const assert = require("node:assert/strict");
const childProcess = require("node:child_process");
const fs = require("node:fs");
const net = require("node:net");
const path = require("node:path");

// The dravik program under test.
const DRAVIK = process.env.DRAVIK_BIN;

function git(cwd, ...args) {
  childProcess.execFileSync("git", ["-c", "user.name=test", "-c", "user.email=test@example.com", ...args],
    { cwd, stdio: "pipe" });
}

// Writes `files` (name to text) below `root` and commits them to a new
// repository there.
function commitTree(root, files) {
  for (const [name, text] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(root, name)), { recursive: true });
    fs.writeFileSync(path.join(root, name), text);
  }
  git(root, "init", "-q");
  git(root, "add", "-A");
  git(root, "commit", "-qm", "fixture");
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// The environment for dravik with its data root in `scratch`/data and a
// zoekt-webserver port of its own, so that suites running side by side never
// share one.
async function dravikEnv(scratch) {
  return {
    ...process.env,
    DRAVIK_HOME: path.join(scratch, "data"),
    DRAVIK_ZOEKT_PORT: String(await freePort()),
  };
}

// `dravik index <tree> <options>`; throws with dravik's output when it fails.
function indexTree(env, tree, ...options) {
  childProcess.execFileSync(DRAVIK, ["index", tree, ...options], { env, stdio: ["ignore", "pipe", "pipe"] });
}

// Commits each of `repos` ([name, files, scip]) to `scratch`/repos/<name> and
// indexes it, with SCIP where `scip` says so and without a semantic table.
function indexRepos(env, scratch, repos) {
  for (const [name, files, scip] of repos) {
    const repo = path.join(scratch, "repos", name);
    commitTree(repo, files);
    indexTree(env, repo, scip ? "--scip" : "--no-scip", "--no-semantic");
  }
}

// The structured answer of tool `name` called by the SDK `client`; fails
// the test when the tool answers with an error.
async function answer(client, name, args) {
  const result = await client.callTool({ name, arguments: args });
  assert.notEqual(result.isError, true, `${name} ${JSON.stringify(args)}: ${JSON.stringify(result.content)}`);
  return result.structuredContent;
}

// Resolves with the exit code and signal of `child` once it has exited.
function exited(child) {
  if (child.exitCode !== null || child.signalCode !== null) {
    return Promise.resolve({ code: child.exitCode, signal: child.signalCode });
  }
  return new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal })));
}

// Starts `dravik dashboard` on `port` (a free one by default), its standard
// error to `errPath`, and resolves with the child and its URL from the
// banner line.
function startDashboard(env, errPath, port = 0) {
  const err = fs.openSync(errPath, "w");
  const child = childProcess.spawn(DRAVIK, ["dashboard", "--no-open", "--port", String(port)],
    { env, stdio: ["ignore", "pipe", err] });
  fs.closeSync(err);
  return new Promise((resolve, reject) => {
    let out = "";
    const timer = setTimeout(() => reject(new Error(`no banner within 15 s: ${out}`)), 15000);
    child.stdout.on("data", (data) => {
      out += data;
      const match = /^dravik dashboard listening on (http:\/\/127\.0\.0\.1:\d+) \(Ctrl-C to stop\)\n/.exec(out);
      if (match) {
        clearTimeout(timer);
        resolve({ child, url: match[1] });
      }
    });
    child.once("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`dashboard exited with ${code}: ${fs.readFileSync(errPath, "utf8")}`));
    });
  });
}

// Stops the dashboard with Ctrl-C, killing it if it has not ended within 10 s.
async function stopDashboard(child) {
  if (!child) return;
  const force = setTimeout(() => child.kill("SIGKILL"), 10000);
  child.kill("SIGINT");
  await exited(child);
  clearTimeout(force);
}

module.exports = {
  DRAVIK, answer, commitTree, dravikEnv, indexTree, indexRepos, exited, startDashboard, stopDashboard,
};
