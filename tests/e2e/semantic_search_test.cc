// Semantic search end to end: `dravik index` of a small repository with the
// test model (SCIP and zoekt for real), then a plain-language question asked
// through the semantic plugin, as the dashboard asks it, finds the function
// it describes, fused with text and symbol hits; re-runs embed only what
// changed.
#ifdef RUNTIME_PLUGIN
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "dravik/base/process.h"
#include "dravik/base/sqlite.h"
#include "dravik/base/text.h"
#include "dravik/config/config.h"
#include "dravik/search/zoekt_lifecycle.h"
#include "dravik/semantic/interface_key.h"
#include "dravik/semantic/layer.h"
#include "dravik/semantic/runtime/store.h"
#include "dravik/server/semantic_binding.h"
#include "dravik/server/tool_server.h"
#include "free_port.h"
#include "runtime_plugin.h"
#include "scoped_env.h"
#include "scratch.h"
#include "test_model.h"

namespace {

namespace fs = std::filesystem;
using dravik::Json;
using dravik::testkit::ScopedEnv;
using dravik::testkit::ScratchDir;

dravik::semantic::SemanticLayer& plugin_layer() {
  return dravik::testkit::runtime_plugin_layer(RUNTIME_PLUGIN);
}

const std::string TAX =
    "def compute_sales_tax(order_total, rate):\n"
    "    \"\"\"Return the tax owed on an order.\"\"\"\n"
    "    return round(order_total * rate, 2)\n";
const std::string CART =
    "class Cart:\n"
    "    def __init__(self):\n"
    "        self.items = []\n"
    "\n"
    "    def add_item(self, item):\n"
    "        self.items.append(item)\n";

class SemanticSearchTest : public ::testing::Test {
 protected:
  dravik::process::ProcessResult dravik(std::vector<std::string> args) {
    args.insert(args.begin(), DRAVIK_BIN);
    dravik::process::RunOptions options;
    options.env = {{"DRAVIK_HOME", root_.string()},
                   {"HF_HUB_CACHE", dravik::testkit::test_model_hub().string()},
                   {"HF_HUB_OFFLINE", "1"},
                   {"DRAVIK_EMBEDDING_MODEL", dravik::testkit::TEST_MODEL}};
    return dravik::process::run(args, options);
  }
  // Chunk ids by file.
  std::map<std::string, std::vector<std::string>> chunk_ids() {
    std::map<std::string, std::vector<std::string>> ids;
    dravik::semantic::SemanticStore store(dravik::config::lancedb_dir(root_));
    for (const auto& [path, rows] : store.rows_by_path("shop")) {
      for (const auto& row : rows) ids[path].push_back(row.chunk_id);
    }
    return ids;
  }
  // The live snapshot of "shop", read only.
  dravik::sqlite::Database live_snapshot() {
    const fs::path snapshot_dir = dravik::config::index_dir("shop", root_);
    return dravik::sqlite::Database::open_readonly(
        snapshot_dir / dravik::testkit::read_file(snapshot_dir / "current"), false);
  }
  Json search(const std::string& query, dravik::semantic::SemanticSearchOptions options) {
    options.root = root_;
    return plugin_layer().semantic_search("shop", query, 10, options);
  }

  // The searching side reads the model as the indexing run did.
  ScopedEnv cache_{"HF_HUB_CACHE", dravik::testkit::test_model_hub().string()};
  ScopedEnv offline_{"HF_HUB_OFFLINE", "1"};
  ScopedEnv model_{"DRAVIK_EMBEDDING_MODEL", dravik::testkit::TEST_MODEL};
  ScratchDir dir_;
  fs::path root_ = dir_ / "data";
};

std::vector<std::string> sources_of(const Json& answer, const std::string& path) {
  for (const Json& hit : answer["results"]) {
    if (hit["filePath"] == path) return hit["sources"].get<std::vector<std::string>>();
  }
  return {};
}

TEST_F(SemanticSearchTest, AQuestionInWordsFindsTheCodeFusedWithTextAndSymbolHits) {
  dravik::testkit::make_git_repo(
      dir_ / "shop",
      {{"tax.py", TAX},
       {"cart.py", CART},
       {"mail.py",
        "def send_receipt_email(address, body):\n"
        "    smtp = connect_smtp()\n"
        "    smtp.send(address, body)\n"},
       {"slugs.py", "def slugify(title):\n    return '-'.join(title.lower().split())\n"}});
  // Another repository with the same words: its hits must never show.
  dravik::testkit::make_git_repo(dir_ / "admin",
                                 {{"admin_tax.py", "def compute_sales_tax():\n    pass\n"}});
  auto run = dravik({"index", (dir_ / "shop").string()});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_data;
  EXPECT_NE(run.stderr_data.find("semantic: 4 chunks from 4 files\n"), std::string::npos)
      << run.stderr_data;
  EXPECT_NE(
      run.stderr_data.find("semantic: 0 of 4 chunks exceed the embedding model's token limit\n"),
      std::string::npos)
      << run.stderr_data;
  ASSERT_EQ(dravik({"index", "--no-scip", (dir_ / "admin").string()}).exit_code, 0);
  // The table in brief, as status, getIndexStatus and the dashboard show it.
  const std::string model = std::string(dravik::testkit::TEST_MODEL) + "@unpinned";
  EXPECT_NE(dravik({"status", "shop"})
                .stdout_data.find(
                    "semanticChunks: 4\nsemanticTruncated: 0 of 4 chunks exceed the embedding "
                    "model's token limit\nsemanticModel: " +
                    model + "\n"),
            std::string::npos);
  const Json semantic =
      dravik::server::ToolServer(root_).get_index_status("shop", dir_ / "shop")["semantic"];
  EXPECT_EQ(semantic["rows"], 4);
  EXPECT_EQ(semantic["truncated"], 0);
  EXPECT_EQ(semantic["truncatedNote"], "0 of 4 chunks exceed the embedding model's token limit");
  EXPECT_EQ(semantic["model"], model);

  dravik::search::ZoektLifecycle zoekt(root_ / ".zoekt", root_,
                                       {.port = dravik::testkit::free_port()});
  auto scip = live_snapshot();
  dravik::semantic::SemanticSearchOptions options;
  options.zoekt_base_url = zoekt.ensure_running();
  options.scip_conn = &scip;

  Json answer = search("how much tax is owed on an order", options);
  std::vector<std::string> top;
  for (const Json& hit : answer["results"]) top.push_back(hit["filePath"]);
  ASSERT_GE(top.size(), 3u) << answer.dump();
  top.resize(3);
  EXPECT_NE(std::find(top.begin(), top.end(), "tax.py"), top.end()) << answer.dump();
  // Its common words are no evidence of their own: the nearest chunks rank it.
  EXPECT_EQ(sources_of(answer, "tax.py"), std::vector<std::string>{"vector"});
  // A code term of a question brings the text and symbol hits.
  answer = search("where is compute_sales_tax rounded", options);
  EXPECT_EQ(answer["results"][0]["filePath"], "tax.py") << answer.dump();
  EXPECT_EQ(sources_of(answer, "tax.py"), (std::vector<std::string>{"vector", "zoekt", "symbol"}));

  answer = search("compute_sales_tax", options);
  EXPECT_EQ(answer["results"][0]["filePath"], "tax.py") << answer.dump();
  EXPECT_EQ(sources_of(answer, "tax.py"), (std::vector<std::string>{"vector", "zoekt", "symbol"}));
  EXPECT_EQ(sources_of(answer, "admin_tax.py"), std::vector<std::string>{});

  // A query that escapes its group reaches other repositories in zoekt; their
  // hits are dropped.
  answer = search("no_such_name) or (compute_sales_tax", options);
  EXPECT_EQ(sources_of(answer, "tax.py"), (std::vector<std::string>{"vector", "zoekt", "symbol"}));
  EXPECT_EQ(sources_of(answer, "admin_tax.py"), std::vector<std::string>{});

  // zoekt rejects an unbalanced parenthesis: the search goes on without it,
  // and says so.
  answer = search("compute_sales_tax)", options);
  EXPECT_EQ(sources_of(answer, "tax.py"), (std::vector<std::string>{"vector", "symbol"}));
  EXPECT_NE(answer["legs"]["text"].value("unanswered", "").find("rejected"), std::string::npos)
      << answer.dump();
  zoekt.stop();

  // Unchanged: every row is carried, nothing is chunked or embedded.
  const auto before = chunk_ids();
  run = dravik({"index", "--no-scip", (dir_ / "shop").string()});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_data;
  EXPECT_NE(run.stderr_data.find("semantic: 4 chunks from 4 files\n"), std::string::npos);
  EXPECT_EQ(run.stderr_data.find("semantic: chunk tokens"), std::string::npos) << run.stderr_data;
  EXPECT_EQ(chunk_ids(), before);

  // One file edited: only its chunks are new.
  dravik::testkit::write_file(dir_ / "shop/cart.py", CART +
                                                         "\n    def remove_item(self, item):\n"
                                                         "        self.items.remove(item)\n");
  run = dravik({"index", "--no-scip", (dir_ / "shop").string()});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_data;
  EXPECT_NE(run.stderr_data.find("semantic: chunk tokens"), std::string::npos) << run.stderr_data;
  const auto after = chunk_ids();
  for (const auto& [path, ids] : before) {
    if (path == "cart.py") {
      EXPECT_NE(after.at(path), ids);
    } else {
      EXPECT_EQ(after.at(path), ids) << path;
    }
  }
}

// A fresh data root: no text engine runs yet. The first hybrid search
// starts it, as searchCode does, so its text leg answers; a search given
// neither a text engine nor a snapshot names the legs it lacks.
TEST_F(SemanticSearchTest, TheFirstSearchOfAFreshDataRootHasItsTextLeg) {
  dravik::testkit::make_git_repo(dir_ / "shop", {{"tax.py", TAX}, {"cart.py", CART}});
  ASSERT_EQ(dravik({"index", "--no-scip", (dir_ / "shop").string()}).exit_code, 0);
  ScopedEnv home("DRAVIK_HOME", root_.string());
  ScopedEnv port("DRAVIK_ZOEKT_PORT", std::to_string(dravik::testkit::free_port()));
  dravik::server::ToolServer tools(root_);
  ASSERT_FALSE(tools.zoekt_base_url_or_none());
  const Json answer = dravik::server::search_repo_semantically(
      tools, plugin_layer(), "shop", "where is compute_sales_tax rounded", 10);
  tools.zoekt().stop();
  const auto sources = sources_of(answer, "tax.py");
  EXPECT_NE(std::find(sources.begin(), sources.end(), "zoekt"), sources.end()) << answer.dump();
  EXPECT_EQ(answer["legs"]["text"]["terms"], Json::array({"compute_sales_tax"}));
  EXPECT_GE(answer["legs"]["text"].value("hits", 0), 1) << answer.dump();

  const Json without = search("where is compute_sales_tax rounded", {});
  EXPECT_EQ(without["legs"]["text"]["unanswered"], "the text engine is not running");
  EXPECT_EQ(without["legs"]["symbol"]["unanswered"], "the repository has no published snapshot");
  EXPECT_EQ(without["legs"]["vector"]["hits"], 2);
}

// Without SCIP the syntax declarations answer the symbol leg: a question
// that names a Go function lifts the chunk defining it above chunks whose
// words are nearer the question's.
TEST_F(SemanticSearchTest, WithoutScipANamedFunctionIsFoundByItsDeclaration) {
  const fs::path repo = dir_ / "shop";
  dravik::testkit::make_git_repo(
      repo,
      {{"go.mod", "module shop\n\ngo 1.21\n"},
       {"ledger.go",
        "package shop\n\n"
        "func rotateLedger(l *Ledger) {\n\tl.seq++\n\tl.file = openSegment(l.dir, l.seq)\n}\n"},
       {"pick.go",
        "package shop\n\n"
        "// pickShard picks the shard that takes the next write of a key.\n"
        "func pickShard(key string, shards int) int {\n\treturn int(hash(key)) % shards\n}\n"},
       {"write.go",
        "package shop\n\n"
        "// writeToShard sends one write to the shard picked for its key.\n"
        "func writeToShard(key, value string) error {\n"
        "\treturn shardFor(key).write(value)\n}\n"},
       {"next.go",
        "package shop\n\n"
        "// nextShard returns the shard after the current one for the next write.\n"
        "func nextShard(current int) int {\n\treturn current + 1\n}\n"},
       {"balance.go",
        "package shop\n\n"
        "// balanceShards moves writes from full shards to the next empty shard.\n"
        "func balanceShards(shards []Shard) {\n\tfor i := range shards {\n"
        "\t\tshards[i].moveWrites()\n\t}\n}\n"}});
  auto run = dravik({"index", "--no-scip", repo.string()});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_data;
  auto snapshot = live_snapshot();
  dravik::semantic::SemanticSearchOptions options;
  options.scip_conn = &snapshot;

  const Json answer = search("how does rotateLedger pick the next shard for a write", options);
  std::vector<std::string> top;
  for (const Json& hit : answer["results"]) top.push_back(hit["filePath"]);
  top.resize(std::min<std::size_t>(top.size(), 3));
  EXPECT_NE(std::find(top.begin(), top.end(), "ledger.go"), top.end()) << answer.dump();
  EXPECT_EQ(sources_of(answer, "ledger.go"), (std::vector<std::string>{"vector", "symbol"}))
      << answer.dump();
}

// Plain questions whose words the repository also declares: "every" names
// an array method, the class a question names holds other methods, and a
// hyphenated word meets a name only by its parts. Each plain question finds
// the function it describes among the first three; "every" written as code
// finds the method of that name.
TEST_F(SemanticSearchTest, CommonWordsThatNameDeclarationsDoNotMisleadAPlainQuestion) {
  const fs::path repo = dir_ / "shop";
  dravik::testkit::make_git_repo(
      repo,
      {{"reactivity/arrays.js",
        "const arrayInstrumentations = {\n"
        "  every(fn, thisArg) {\n"
        "    return apply(this, \"every\", fn, thisArg, void 0, arguments);\n"
        "  },\n"
        "  filter(fn, thisArg) {\n"
        "    return apply(this, \"filter\", fn, thisArg, (v) => v.map(toReactive), arguments);\n"
        "  },\n"
        "  some(fn, thisArg) {\n"
        "    return apply(this, \"some\", fn, thisArg, void 0, arguments);\n"
        "  },\n"
        "};\n\n"
        "function apply(self, method, fn, thisArg, wrap, args) {\n"
        "  const arr = shallowReadArray(self);\n"
        "  const result = arr[method].apply(arr, args);\n"
        "  return wrap ? wrap(result) : result;\n"
        "}\n"},
       {"reactivity/watch.js",
        "export function traverse(value, depth = Infinity, seen) {\n"
        "  if (depth <= 0 || !isObject(value)) return value;\n"
        "  seen = seen || new Set();\n"
        "  if (seen.has(value)) return value;\n"
        "  seen.add(value);\n"
        "  depth--;\n"
        "  if (Array.isArray(value)) {\n"
        "    for (let i = 0; i < value.length; i++) traverse(value[i], depth, seen);\n"
        "  } else if (isPlainObject(value)) {\n"
        "    for (const key in value) traverse(value[key], depth, seen);\n"
        "  }\n"
        "  return value;\n"
        "}\n\n"
        "export function watch(source, callback, options) {\n"
        "  const getter = () => traverse(source());\n"
        "  return effect(getter, callback, options);\n"
        "}\n"},
       {"hono/request.js",
        "export class HonoRequest {\n"
        "  #validatedData = {};\n"
        "  #matchResult;\n"
        "  routeIndex = 0;\n\n"
        "  constructor(request, path = \"/\", matchResult = [[]]) {\n"
        "    this.raw = request;\n"
        "    this.path = path;\n"
        "    this.#matchResult = matchResult;\n"
        "  }\n\n"
        "  param(key) {\n"
        "    return key ? this.#getDecodedParam(key) : this.#getAllDecodedParams();\n"
        "  }\n\n"
        "  #getDecodedParam(key) {\n"
        "    const paramKey = this.#matchResult[0][this.routeIndex][1][key];\n"
        "    const param = this.#getParamValue(paramKey);\n"
        "    return param ? (/%/.test(param) ? tryDecodeURIComponent(param) : param) : undefined;\n"
        "  }\n\n"
        "  #getAllDecodedParams() {\n"
        "    const decoded = {};\n"
        "    for (const key of Object.keys(this.#matchResult[0][this.routeIndex][1])) {\n"
        "      const value = this.#getParamValue(this.#matchResult[0][this.routeIndex][1][key]);\n"
        "      if (value) decoded[key] = /%/.test(value) ? tryDecodeURIComponent(value) : value;\n"
        "    }\n"
        "    return decoded;\n"
        "  }\n\n"
        "  #getParamValue(paramKey) {\n"
        "    return this.#matchResult[1] ? this.#matchResult[1][paramKey] : paramKey;\n"
        "  }\n\n"
        "  header(name) {\n"
        "    return this.raw.headers.get(name) ?? undefined;\n"
        "  }\n\n"
        "  async parseBody(options) {\n"
        "    return (this.bodyCache.parsedBody ??= await parseBody(this, options));\n"
        "  }\n\n"
        "  #cachedBody(key) {\n"
        "    const { bodyCache, raw } = this;\n"
        "    const cachedBody = bodyCache[key];\n"
        "    if (cachedBody) return cachedBody;\n"
        "    const anyCachedKey = Object.keys(bodyCache)[0];\n"
        "    if (anyCachedKey) {\n"
        "      return bodyCache[anyCachedKey].then((body) => {\n"
        "        if (anyCachedKey === \"json\") body = JSON.stringify(body);\n"
        "        return new Response(body)[key]();\n"
        "      });\n"
        "    }\n"
        "    return (bodyCache[key] = raw[key]());\n"
        "  }\n\n"
        "  json() {\n"
        "    return this.#cachedBody(\"json\");\n"
        "  }\n\n"
        "  text() {\n"
        "    return this.#cachedBody(\"text\");\n"
        "  }\n\n"
        "  arrayBuffer() {\n"
        "    return this.#cachedBody(\"arrayBuffer\");\n"
        "  }\n\n"
        "  formData() {\n"
        "    return this.#cachedBody(\"formData\");\n"
        "  }\n\n"
        "  get url() {\n"
        "    return this.raw.url;\n"
        "  }\n\n"
        "  get method() {\n"
        "    return this.raw.method;\n"
        "  }\n\n"
        "  get matchedRoutes() {\n"
        "    return this.#matchResult[0].map(([[, route]]) => route);\n"
        "  }\n\n"
        "  get routePath() {\n"
        "    return this.#matchResult[0].map(([[, route]]) => route)[this.routeIndex].path;\n"
        "  }\n\n"
        "  valid(target, data) {\n"
        "    this.#validatedData[target] = data;\n"
        "  }\n"
        "}\n"}});
  auto run = dravik({"index", "--no-scip", repo.string()});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_data;
  auto snapshot = live_snapshot();
  dravik::semantic::SemanticSearchOptions options;
  options.scip_conn = &snapshot;

  // The rank of the first result that holds line `line` of `file` and is
  // not its whole class (a chunk of the method or function), 0 for none.
  const auto rank_of = [](const Json& answer, const std::string& file, int line) {
    std::size_t rank = 0;
    for (const Json& hit : answer["results"]) {
      ++rank;
      if (hit["filePath"] == file && hit["startLine"].get<int>() <= line &&
          hit["endLine"].get<int>() >= line && hit["symbolName"] != "HonoRequest") {
        return rank;
      }
    }
    return std::size_t{0};
  };
  struct Case {
    const char* question;
    const char* file;
    int line;  // a line of the function that answers
    std::size_t within;
  };
  for (const Case& c : {
           Case{"recursively visit every property of an object", "reactivity/watch.js", 8, 3},
           Case{"in HonoRequest, where are percent-decoded parameter values produced",
                "hono/request.js", 17, 3},
           Case{"what does `every` check", "reactivity/arrays.js", 3, 1},
       }) {
    const Json answer = search(c.question, options);
    const std::size_t rank = rank_of(answer, c.file, c.line);
    EXPECT_TRUE(rank >= 1 && rank <= c.within) << c.question << ": rank " << rank << "\n"
                                               << answer.dump(1);
  }
}

// A run killed right after its pointer flip (the test hook stops it there)
// leaves the new commit's snapshot live beside the previous commit's shards
// and vector table. An answer for the live snapshot leaves both out and says
// so: it never mixes the two commits. The next run brings them in step.
TEST_F(SemanticSearchTest, AnAnswerNeverMixesCommitsAcrossARunKilledAtItsFlip) {
  const fs::path repo = dir_ / "shop";
  dravik::testkit::make_git_repo(repo, {{"tax.py", TAX}, {"cart.py", CART}});
  auto run = dravik({"index", "--no-scip", repo.string()});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_data;
  auto head = [&] {
    return dravik::text::strip(dravik::testkit::git(repo, {"rev-parse", "HEAD"}));
  };
  const std::string first = head();
  dravik::testkit::write_file(repo / "tax.py",
                              "def compute_value_added_tax(net, rate):\n"
                              "    \"\"\"Return the VAT on a net amount.\"\"\"\n"
                              "    return round(net * rate, 2)\n");
  dravik::testkit::commit_all(repo);
  const std::string second = head();

  const fs::path pointer = dravik::config::index_dir("shop", root_) / "current";
  dravik::process::SpawnOptions spawn;
  spawn.env = {{"DRAVIK_HOME", root_.string()},
               {"HF_HUB_CACHE", dravik::testkit::test_model_hub().string()},
               {"HF_HUB_OFFLINE", "1"},
               {"DRAVIK_EMBEDDING_MODEL", dravik::testkit::TEST_MODEL},
               {"DRAVIK_TEST_STOP_AFTER_FLIP", "1"}};
  auto killed = dravik::process::spawn({DRAVIK_BIN, "index", "--no-scip", repo.string()}, spawn);
  for (int i = 0;
       i < 12000 && dravik::testkit::read_file(pointer).find(second) == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  killed.send_signal(SIGKILL);
  EXPECT_EQ(killed.wait(), -SIGKILL);
  ASSERT_NE(dravik::testkit::read_file(pointer).find(second), std::string::npos);

  dravik::search::ZoektLifecycle zoekt(root_ / ".zoekt", root_,
                                       {.port = dravik::testkit::free_port()});
  dravik::semantic::SemanticSearchOptions options;
  options.zoekt_base_url = zoekt.ensure_running();
  options.snapshot_commit = second;
  Json answer = search("compute_sales_tax", options);
  EXPECT_EQ(answer["results"], Json::array()) << answer.dump();
  const std::string warning = answer.value("warning", "");
  EXPECT_NE(warning.find("shop: the vector table holds commit " + first +
                         " while the live snapshot is at " + second),
            std::string::npos)
      << warning;
  EXPECT_NE(warning.find("shop: the text index holds commit " + first), std::string::npos)
      << warning;

  run = dravik({"index", "--no-scip", repo.string()});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_data;
  // zoekt-webserver loads the installed shards moments later.
  auto out_of_step = [](const Json& a) {
    return a.value("warning", "").find("holds commit") != std::string::npos;
  };
  for (int i = 0; i < 100; ++i) {
    answer = search("compute_value_added_tax", options);
    if (!out_of_step(answer)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_FALSE(out_of_step(answer)) << answer.dump();
  EXPECT_EQ(sources_of(answer, "tax.py"), (std::vector<std::string>{"vector", "zoekt"}))
      << answer.dump();
  zoekt.stop();
}

}  // namespace
#endif  // RUNTIME_PLUGIN
