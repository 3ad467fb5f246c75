// dashboard_bench: requests per second and latency of `dravik dashboard`.
//
// Part one builds a scratch data root with 50 registered repositories (each
// a small git work tree with a published snapshot, a shard file and a
// vector-table folder; one also holds a 10 MB text file), starts the dravik
// program's dashboard on it, and measures over HTTP with keep-alive
// connections: GET /api/overview, GET /api/repos, and source slices of the
// 10 MB file at its start and at its end. For each it prints p50 and p99 of
// sequential requests and the throughput of 8 concurrent clients. It then
// checks that neither view started zoekt-webserver or opened a snapshot
// database.
//
// Part two indexes a copy of Python's json, http and logging packages
// with `dravik index --scip --semantic` (the small test model from
// $DRAVIK_DEPS_DIR/test-models/hub, offline) and measures GET /api/search
// without and with the repository: the client's latency, the handler's own
// "elapsedMs" (the three legs), and the dashboard's share outside the legs
// (latency minus elapsedMs). The legs are then timed directly in this
// process on the same zoekt-webserver, snapshot and model, so the handler's
// time can be set against the engines' own.
//
// Part three ("slow") holds 0, 64 and 500 slow connections open against the
// dashboard (each sends a request header one byte a second and reconnects
// when the server drops it) and meanwhile times GET /api/overview of an
// ordinary client, a fresh connection per request: p50, p99, the slowest,
// how many requests were not answered 200, and the dashboard's threads.
#include <fcntl.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "dravik/base/json.h"
#include "dravik/base/process.h"
#include "dravik/base/sqlite.h"
#include "dravik/config/config.h"
#include "dravik/declbase/schema.h"
#include "dravik/declbase/tables.h"
#include "dravik/git/git.h"
#include "dravik/keeper/snapshot_pointer.h"
#include "dravik/namefinder/search_symbols.h"
#include "dravik/registry/registry.h"
#include "dravik/search/zoekt_repo_documents.h"
#include "dravik/search/zoekt_search.h"
#include "free_port.h"
#include "loopback.h"
#include "read_line.h"
#include "scratch.h"

#ifdef RUNTIME_PLUGIN
#include <dlfcn.h>

#include "dravik/semantic/layer.h"
#endif

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The number of repositories views_bench registers; the labels of its request cases name 50, so
// they must follow this value.
constexpr int kRepos = 50;
// How many threads throughput runs at once, each with its own keep-alive connection.
constexpr int kClients = 8;
// How long throughput's clients keep sending. The rate divides by this fixed span, so a request
// that started before the deadline and finished after it still counts.
constexpr auto kThroughputTime = std::chrono::seconds(3);

// Every failure ends the whole process with status 1, also from a client thread. std::exit does
// not unwind, so destructors of local objects such as ScratchDir do not run.
void die(const std::string& message) {
  std::fprintf(stderr, "dashboard_bench: %s\n", message.c_str());
  std::exit(1);
}

// One registered repository of `files` (main.py added) with a published
// snapshot that records them as tracked, a shard and a vector-table folder.
void make_repo(const fs::path& data, const fs::path& tree, const std::string& slug,
               dravik::registry::Registry& registry,
               std::map<std::string, std::string> files = {}) {
  // Set after the caller's files, so it replaces any main.py the caller passes, and every
  // repository has at least one file.
  files["main.py"] = "def main():\n    return 0\n";
  dravik::testkit::make_git_repo(tree, {files.begin(), files.end()});
  // The head commit names the snapshot and is written into its metadata and the registry, so all
  // three agree.
  const std::string head = dravik::git::head(tree);
  const fs::path index_dir = dravik::config::index_dir(slug, data);
  // The "1" is the generation, the same value the metadata file records below.
  const std::string name = dravik::keeper::snapshot_name(head, "1");
  fs::create_directories(index_dir);
  {
    // The database and its statement live in this block, so the database is closed before the
    // metadata and the pointer are written.
    auto db = dravik::sqlite::Database::open(index_dir / name);
    db.exec(dravik::declbase::SYNTAX_SCHEMA);
    // Each file goes in as in scope with state 'unsupported': it is recorded as tracked without
    // any parse rows.
    auto insert = db.prepare(
        "INSERT INTO syntax_files (file_path, in_scope, state) VALUES (?, 1, 'unsupported')");
    // One prepared statement serves every row: bind, step, then reset before the next bind.
    for (const auto& [path, text] : files) {
      insert.bind_text(1, path);
      insert.step();
      insert.reset();
    }
  }
  dravik::testkit::write_file(
      index_dir / dravik::keeper::metadata_file_name(name),
      dravik::json::dump(dravik::Json{{"commit_sha", head}, {"generation", "1"}}));
  // The pointer file holds the snapshot's name and a newline; it is what makes this snapshot the
  // published one.
  dravik::testkit::write_file(index_dir / dravik::keeper::POINTER_FILENAME, name + "\n");
  // A shard of 4096 bytes under the zoekt directory, named after the slug, so the views find one
  // shard per repository.
  dravik::testkit::write_file(dravik::config::zoekt_dir(data) / (slug + "_v16.00000.zoekt"),
                              std::string(4096, 'z'));
  dravik::testkit::write_file(dravik::config::lancedb_table(slug, data) / "rows.db",
                              std::string(1024, 'l'));
  // Registered as an indexed Python repository at the same head, so the registry and the snapshot
  // name one commit.
  registry.upsert(slug, tree.string(), "python", head, dravik::registry::RunStatus::indexed);
}

struct Latency {
  double p50_ms, p99_ms;
};

// Sends rounds + 5 requests on one client and drops the first five timings as warm-up; any failed
// or non-200 answer ends the bench. rounds must be at least 1, or the indexing below reads an
// empty vector.
Latency sequential(httplib::Client& client, const std::string& path, int rounds) {
  std::vector<double> ms;
  for (int i = 0; i < rounds + 5; ++i) {
    auto start = Clock::now();
    auto result = client.Get(path);
    double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!result || result->status != 200) die("GET " + path + " failed");
    if (i >= 5) ms.push_back(elapsed);
  }
  std::sort(ms.begin(), ms.end());
  // p50 is the middle sample and p99 is at index size*99/100, capped at the last one: with 300
  // rounds that is ms[150] and ms[297]; with 50 rounds ms[25] and ms[49], the slowest.
  return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 99 / 100)]};
}

double throughput(int port, const std::string& path) {
  // Shared by every client thread, hence atomic.
  std::atomic<long> done{0};
  std::vector<std::thread> clients;
  const auto until = Clock::now() + kThroughputTime;
  for (int c = 0; c < kClients; ++c) {
    // The lambda captures done, until, path and port by reference; they outlive the threads
    // because every thread is joined before the function returns.
    clients.emplace_back([&] {
      httplib::Client client("127.0.0.1", port);
      client.set_keep_alive(true);
      while (Clock::now() < until) {
        auto result = client.Get(path);
        if (!result || result->status != 200) die("GET " + path + " failed under load");
        ++done;
      }
    });
  }
  for (auto& t : clients) t.join();
  // Requests over the nominal kThroughputTime, not the measured span.
  return static_cast<double>(done) / std::chrono::duration<double>(kThroughputTime).count();
}

// Snapshot databases the process has open.
int open_snapshot_files(pid_t pid) {
  // Reads the descriptor links under /proc, which exists only on Linux. If that directory cannot
  // be opened, the loop runs zero times and the count is 0.
  int count = 0;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    // The error code is shared: read_symlink sets or clears it for each entry, so a link that
    // cannot be read is skipped.
    fs::path target = fs::read_symlink(entry.path(), error);
    // Only the file name of the link's target is matched, not its directory.
    if (!error && dravik::keeper::matches_snapshot_pattern(target.filename().string())) ++count;
  }
  return count;
}

// The threads of process `pid`.
int thread_count(pid_t pid) {
  std::error_code error;
  int count = 0;
  // One entry under /proc/<pid>/task per thread; the count stops at the first error without
  // reporting it.
  for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error);
       !error && it != fs::directory_iterator(); it.increment(error)) {
    ++count;
  }
  return count;
}

// A running `dravik dashboard` on an environment, with the port of its banner.
struct Dashboard {
  dravik::process::Child child;
  int port;
};

// Port 0 lets the dashboard pick a port; the bench learns it from the first line the dashboard
// prints on stdout.
Dashboard start_dashboard(const dravik::process::EnvOverlay& env) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) die("pipe");
  dravik::process::SpawnOptions options;
  options.env = env;
  options.stdout_fd = out[1];
  auto child =
      dravik::process::spawn({DRAVIK_BIN, "dashboard", "--no-open", "--port", "0"}, options);
  ::close(out[1]);
  const std::string banner = dravik::testkit::read_line(out[0]);
  ::close(out[0]);
  // The port is read after the last colon, so a colon earlier in the banner does not matter: a
  // banner ending ":43127/" gives atoi("43127/") = 43127.
  size_t colon = banner.rfind(':');
  if (colon == std::string::npos) die("no banner: " + banner);
  return {std::move(child), std::atoi(banner.c_str() + colon + 1)};
}

void stop_dashboard(Dashboard& dashboard) {
  // SIGINT, then up to 40 seconds for the exit. -1 is printed when wait returns no status.
  dashboard.child.send_signal(SIGINT);
  auto code = dashboard.child.wait(std::chrono::milliseconds(40000));
  std::printf("dashboard exit status after SIGINT: %d\n", code.value_or(-1));
}

struct Percentiles {
  double p50, p99;
};

// The same selection as in sequential, on a sorted copy. samples must not be empty.
Percentiles percentiles(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return {samples[samples.size() / 2],
          samples[std::min(samples.size() - 1, samples.size() * 99 / 100)]};
}

template <class Fn>
double time_ms(Fn&& fn) {
  auto start = Clock::now();
  fn();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void views_bench() {
  dravik::testkit::ScratchDir dir;
  const fs::path data = dir / "data";
  std::string big;
  // Appends lines until the text reaches 10,000,000 bytes. Each line refers to the one before it;
  // the first refers to value_0.
  for (int line = 1; big.size() < 10 * 1000 * 1000; ++line) {
    big += "    value_" + std::to_string(line) + " = compute(value_" + std::to_string(line - 1) +
           ", 'some text to make a line of ordinary length')\n";
  }
  // Every line ends in '\n', so the newline count is the line count.
  const int big_lines = static_cast<int>(std::count(big.begin(), big.end(), '\n'));
  {
    // The registry is closed at the end of this block, before the dashboard opens it.
    dravik::registry::Registry registry(dravik::config::registry_db(data));
    for (int i = 0; i < kRepos; ++i) {
      // Only repo0 holds big.txt; the other repositories hold just main.py.
      make_repo(data, dir / ("trees/repo" + std::to_string(i)), "repo" + std::to_string(i),
                registry,
                i == 0 ? std::map<std::string, std::string>{{"big.txt", big}}
                       : std::map<std::string, std::string>{});
    }
  }

  // A free port for DRAVIK_ZOEKT_PORT, so a zoekt-webserver started by this dashboard cannot clash
  // with another one.
  Dashboard dashboard =
      start_dashboard({{"DRAVIK_HOME", data.string()},
                       {"DRAVIK_ZOEKT_PORT", std::to_string(dravik::testkit::free_port())}});
  const int port = dashboard.port;
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  const std::string slice_start = "/api/repos/repo0/file?p=big.txt&start=1";
  const std::string slice_end =
      "/api/repos/repo0/file?p=big.txt&start=" + std::to_string(big_lines - 199);
  struct Case {
    std::string label, path;
    int rounds;
  };
  // Rounds per case; the list order matters, because the check below runs after the repos case,
  // when the overview case has already run.
  const Case cases[] = {
      {"GET /api/overview (50 repositories)", "/api/overview", 300},
      {"GET /api/repos (50 repositories)", "/api/repos", 50},
      {"source slice, 10 MB file, first 201 lines", slice_start, 300},
      {"source slice, 10 MB file, last 200 lines", slice_end, 50},
  };
  std::printf("%-44s %10s %10s %12s\n", "request", "p50 ms", "p99 ms", "req/s (x8)");
  for (const auto& c : cases) {
    // Sequential timing on the shared keep-alive client first, then 8 concurrent clients with
    // connections of their own.
    Latency latency = sequential(client, c.path, c.rounds);
    double rate = throughput(port, c.path);
    std::printf("%-44s %10.2f %10.2f %12.1f\n", c.label.c_str(), latency.p50_ms, latency.p99_ms,
                rate);
    if (c.path == "/api/repos") {
      // The webserver's pid file in the data root is taken as the sign that zoekt-webserver was
      // started.
      const bool zoekt = fs::exists(data / "zoekt-webserver.pid");
      const int snapshots = open_snapshot_files(dashboard.child.pid());
      std::printf(
          "after overview and repos: zoekt-webserver started: %s, snapshot files open: %d\n",
          zoekt ? "yes" : "no", snapshots);
    }
  }
  stop_dashboard(dashboard);
}

// Connections that send a request header one byte at a time, every
// kTrickle, and start again when the server ends them.
class SlowClients {
 public:
  static constexpr auto kTrickle = std::chrono::seconds(1);

  // Every connection is opened here, before the trickle thread starts; from then on only that
  // thread touches fds_, until the destructor joins it.
  SlowClients(int port, int count) : port_(port) {
    for (int i = 0; i < count; ++i) fds_.push_back(open_slow());
    thread_ = std::thread([this] { trickle(); });
  }
  // The thread sees stop_ at its next 50 ms sleep step or at the end of its current pass, and only
  // then are the descriptors closed.
  ~SlowClients() {
    stop_ = true;
    thread_.join();
    for (int fd : fds_) ::close(fd);
  }
  long reconnects() const { return reconnects_; }

 private:
  // Sends a request line and the start of one header without the blank line that ends the header,
  // so the request never completes.
  int open_slow() {
    const int fd = dravik::testkit::connect_loopback(port_);
    if (fd < 0) die("cannot open a slow connection");
    const std::string start = "GET /api/overview HTTP/1.1\r\nHost: localhost\r\nX-Slow: ";
    ::send(fd, start.data(), start.size(), MSG_NOSIGNAL);
    return fd;
  }

  // Each pass checks every connection without waiting and sends it one more byte; MSG_NOSIGNAL
  // turns a write to a closed socket into an error return, not SIGPIPE.
  void trickle() {
    while (!stop_) {
      for (int& fd : fds_) {
        // Anything readable means an answer or the end: the server dropped
        // this connection, so a new one takes its place.
        pollfd entry{.fd = fd, .events = POLLIN, .revents = 0};
        // Readable data, end of file or an error on poll, or a send that did not write its byte,
        // all mean the server dropped the connection.
        if (::poll(&entry, 1, 0) > 0 || ::send(fd, "x", 1, MSG_NOSIGNAL) != 1) {
          ::close(fd);
          fd = open_slow();
          ++reconnects_;
        }
      }
      // Sleeping in 50 ms steps keeps the destructor's wait short while still spacing bytes about
      // kTrickle apart.
      for (auto waited = Clock::duration(); waited < kTrickle && !stop_;
           waited += std::chrono::milliseconds(50)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
  }

  const int port_;
  std::vector<int> fds_;
  std::atomic<bool> stop_{false};
  std::atomic<long> reconnects_{0};
  std::thread thread_;
};

void slow_clients_bench() {
  // Each slow-connection count gets 50 requests, 100 ms apart.
  constexpr int kRounds = 50;
  dravik::testkit::ScratchDir dir;
  // An empty data root: this part measures connection handling, not the views over repositories.
  Dashboard dashboard =
      start_dashboard({{"DRAVIK_HOME", (dir / "data").string()},
                       {"DRAVIK_ZOEKT_PORT", std::to_string(dravik::testkit::free_port())}});
  std::printf("\n%-36s %10s %10s %10s %12s %8s\n", "GET /api/overview, fresh connections", "p50 ms",
              "p99 ms", "max ms", "not 200", "threads");
  for (int count : {0, 64, 500}) {
    // Scoped to one count: the destructor closes these connections before the next count opens its
    // own.
    SlowClients slow(dashboard.port, count);
    // Two seconds for every slow connection to reach the server before timing starts.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::vector<double> ms;
    int failed = 0;
    for (int i = 0; i < kRounds; ++i) {
      // A new client per request, with keep-alive off, so each request opens a fresh connection
      // among the slow ones.
      httplib::Client client("127.0.0.1", dashboard.port);
      client.set_keep_alive(false);
      // 30 seconds bounds each request; one that gets no answer is recorded with status 0 and
      // counted as not 200.
      client.set_read_timeout(30, 0);
      int status = 0;
      ms.push_back(time_ms([&] {
        auto result = client.Get("/api/overview");
        status = result ? result->status : 0;
      }));
      if (status != 200) ++failed;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const Percentiles p = percentiles(ms);
    // The thread count is read after the rounds, while the slow connections are still open.
    std::printf("%-36s %10.2f %10.2f %10.2f %8d/%d %8d\n",
                (std::to_string(count) + " slow connections").c_str(), p.p50, p.p99,
                *std::max_element(ms.begin(), ms.end()), failed, kRounds,
                thread_count(dashboard.child.pid()));
  }
  stop_dashboard(dashboard);
}

constexpr const char* kSlug = "pylib";
constexpr int kSearchRounds = 200;
// Ten queries, used in turn as i % 10 by every timing loop below.
const char* const kQueries[] = {
    "decode json document",       "parse http headers",      "rotating file handler",
    "encode_basestring",          "quoted printable",        "HTTPConnection",
    "format the log record",      "read a chunked response", "getLogger",
    "multipart message boundary",
};

// A git work tree holding the .py files of a few standard-library packages.
fs::path make_pylib(const fs::path& tree) {
  // Copies the three packages from this directory; recursive_directory_iterator throws if one is
  // missing.
  const fs::path lib = "/usr/lib/python3.11";
  for (std::string package : {"json", "http", "logging"}) {
    for (const auto& entry : fs::recursive_directory_iterator(lib / package)) {
      if (entry.path().extension() != ".py") continue;
      // Keeps each file's path relative to its package, under the package's name in the tree.
      const fs::path target = tree / package / fs::relative(entry.path(), lib / package);
      fs::create_directories(target.parent_path());
      fs::copy_file(entry.path(), target);
    }
  }
  // Made into a git repository with one commit of every copied file.
  dravik::testkit::make_git_repo(tree);
  dravik::testkit::commit_all(tree, "standard library packages");
  return tree;
}

void print_row(const std::string& label, const Percentiles& p) {
  std::printf("%-62s %10.2f %10.2f\n", label.c_str(), p.p50, p.p99);
}

// Needs DRAVIK_DEPS_DIR for the test model; the environment below serves the index run, the
// dashboard and the legs timed in this process.
void search_bench() {
  const char* deps = std::getenv("DRAVIK_DEPS_DIR");
  if (deps == nullptr) die("DRAVIK_DEPS_DIR names the dependency cache with the test model");
  dravik::testkit::ScratchDir dir;
  const fs::path data = dir / "data";
  const fs::path tree = make_pylib(dir / kSlug);
  const std::string zoekt_port = std::to_string(dravik::testkit::free_port());
  const dravik::process::EnvOverlay env = {
      {"DRAVIK_HOME", data.string()},
      {"DRAVIK_ZOEKT_PORT", zoekt_port},
      {"HF_HUB_CACHE", (fs::path(deps) / "test-models/hub").string()},
      {"HF_HUB_OFFLINE", "1"},
      {"DRAVIK_EMBEDDING_MODEL", "sentence-transformers/all-MiniLM-L6-v2"}};
  // Set in this process too, so search_zoekt and the semantic layer called here see the same home,
  // port and model as the children.
  for (const auto& [name, value] : env) ::setenv(name.c_str(), value->c_str(), 1);

  dravik::process::RunOptions index_options;
  index_options.env = env;
  dravik::process::ProcessResult indexed;
  // The whole index run is timed; on a non-zero exit the bench stops with its stderr.
  const double index_ms = time_ms([&] {
    indexed = dravik::process::run({DRAVIK_BIN, "index", tree.string(), "--scip", "--semantic"},
                                   index_options);
  });
  if (indexed.exit_code != 0) die("index failed: " + indexed.stderr_data);
  std::printf("\nindexed %s (%zu files) with SCIP and the semantic stage in %.1f s\n", kSlug,
              dravik::git::tracked_paths(tree).size(), index_ms / 1000);
  std::printf("%s", indexed.stdout_data.c_str());
  std::fflush(stdout);

  Dashboard dashboard = start_dashboard(env);
  httplib::Client client("127.0.0.1", dashboard.port);
  client.set_keep_alive(true);
  client.set_read_timeout(60, 0);
  // One GET /api/search, scoped to the repository when asked. Any failed or non-200 answer, or any
  // of the three error keys in the reply, ends the bench; otherwise the handler's elapsedMs is
  // stored through elapsed.
  auto search = [&](const std::string& query, bool scoped, double* elapsed) {
    std::string path = "/api/search?q=" + httplib::detail::encode_query_param(query);
    if (scoped) path += std::string("&repo=") + kSlug;
    auto result = client.Get(path);
    if (!result || result->status != 200) die("GET " + path + " failed");
    dravik::Json reply = dravik::json::parse(result->body);
    for (const char* error : {"lexicalError", "semanticError", "symbolsError"}) {
      if (reply.contains(error)) die(std::string(error) + ": " + reply[error].dump());
    }
    *elapsed = reply["elapsedMs"].get<double>();
  };

  double first_elapsed = 0;
  // The first scoped search is timed on its own, so its start-up cost stays out of the percentiles
  // below.
  const double first = time_ms([&] { search(kQueries[0], true, &first_elapsed); });
  std::printf("first scoped search (starts zoekt-webserver, loads the model): %.1f ms\n\n", first);

  std::printf("%-62s %10s %10s\n", "GET /api/search", "p50 ms", "p99 ms");
  // Unscoped first, then scoped, 200 rounds each.
  for (bool scoped : {false, true}) {
    std::vector<double> latency, elapsed, own;
    for (int i = 0; i < kSearchRounds; ++i) {
      double legs = 0;
      const double total =
          time_ms([&] { search(kQueries[i % std::size(kQueries)], scoped, &legs); });
      latency.push_back(total);
      elapsed.push_back(legs);
      // What the dashboard spends outside the legs: the client's latency minus the handler's
      // elapsedMs.
      own.push_back(total - legs);
    }
    const std::string what =
        scoped ? "with repo (lexical + semantic + symbols)" : "without repo (lexical)";
    print_row(what + ": client latency", percentiles(latency));
    print_row(what + ": legs (elapsedMs)", percentiles(elapsed));
    print_row(what + ": dashboard outside the legs", percentiles(own));
  }

  // The same legs, called directly in this process.
  const std::string base_url = "http://127.0.0.1:" + zoekt_port;
  // The snapshot the pointer publishes for this project and branch, opened read-only the same way
  // for the direct symbol and semantic calls.
  const fs::path snapshot = dravik::config::index_dir(kSlug, data) /
                            dravik::keeper::read_pointer(data.string(), dravik::config::PROJECT,
                                                         kSlug, dravik::config::BRANCH);
  auto db = dravik::sqlite::Database::open_readonly(snapshot, /*immutable=*/true);
  // Without SCIP tables the symbols leg is not called and its time is recorded as 0.
  const bool has_symbols = dravik::declbase::has_scip_tables(db);
  std::vector<double> lexical, symbols, semantic, sum;
#ifdef RUNTIME_PLUGIN
  // Only when built with RUNTIME_PLUGIN: the semantic layer is loaded from that library through
  // its factory symbol. Otherwise the semantic leg records 0.
  void* handle = ::dlopen(RUNTIME_PLUGIN, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) die(::dlerror());
  using Factory = dravik::semantic::SemanticLayer* (*)();
  auto* layer = reinterpret_cast<Factory>(::dlsym(handle, "dravik_semantic_layer"))();
  dravik::semantic::SemanticSearchOptions semantic_options;
  semantic_options.zoekt_base_url = base_url;
  semantic_options.scip_conn = &db;
  // One untimed call before the loop.
  layer->semantic_search(kSlug, kQueries[0], 10, semantic_options);  // loads the model
#endif
  // Each round times the three legs one after another on the same query and records their sum.
  for (int i = 0; i < kSearchRounds; ++i) {
    const std::string query = kQueries[i % std::size(kQueries)];
    const double l = time_ms([&] {
      // Scoped with the repository's exact query prefix, as the scoped dashboard search is.
      dravik::search::search_zoekt(base_url,
                                   dravik::search::detail::exact_repo_query(kSlug) + " " + query);
    });
    const double y =
        has_symbols ? time_ms([&] { dravik::namefinder::search_symbols(db, query); }) : 0;
    double m = 0;
#ifdef RUNTIME_PLUGIN
    m = time_ms([&] { layer->semantic_search(kSlug, query, 10, semantic_options); });
#endif
    lexical.push_back(l);
    symbols.push_back(y);
    semantic.push_back(m);
    sum.push_back(l + y + m);
  }
  std::printf("\n%-62s %10s %10s\n", "the legs called directly", "p50 ms", "p99 ms");
  print_row("lexical: search_zoekt, scoped", percentiles(lexical));
  print_row("semantic: semantic_search (model, vectors, zoekt, symbols)", percentiles(semantic));
  print_row(
      has_symbols ? "symbols: search_symbols" : "symbols: none (no SCIP data in the snapshot)",
      percentiles(symbols));
  print_row("sum of the three", percentiles(sum));
  stop_dashboard(dashboard);
}

}  // namespace

// No argument runs all three parts in this order; views, search or slow runs only that part; any
// other argument runs none and exits 0.
int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  if (only.empty() || only == "views") views_bench();
  if (only.empty() || only == "search") search_bench();
  if (only.empty() || only == "slow") slow_clients_bench();
  return 0;
}
