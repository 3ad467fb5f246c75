// The protocol session without a transport: framing errors, the lifecycle,
// the version agreed, tools/list from the descriptors, tools/call errors the
// agent can act on, and cancellation.
#include "dravik/mcp/session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dravik/base/version.h"
#include "dravik/mcp/envelope.h"
#include "dravik/mcp/protocol_version.h"
#include "dravik/mcp/server_description.h"
#include "scoped_env.h"
#include "scratch.h"

namespace dravik::mcp {
namespace {

// An initialize request with id 0 for the newest handshake revision. It opens sessions here and
// also serves as the "second initialize" case.
constexpr const char* kInitialize =
    R"({"jsonrpc": "2.0", "id": 0, "method": "initialize", "params": {"protocolVersion": )"
    R"("2025-11-25", "capabilities": {}, "clientInfo": {"name": "test", "version": "1"}}})";

class SessionTest : public ::testing::Test {
 protected:
  // home_ sets DRAVIK_HOME to the scratch data directory for the fixture's lifetime. The
  // declaration order puts dir_ first and gate_ and tools_ before session_, which is built from
  // both.
  SessionTest()
      : home_("DRAVIK_HOME", (dir_ / "data").string()),
        tools_(std::make_shared<server::ToolServer>(dir_ / "data", dir_ / "bin/dravik")),
        session_(tools_, gate_) {}

  // ASSERT_TRUE in a void helper returns only from the helper; the calling test goes on running.
  void initialize() { ASSERT_TRUE(session_.handle_text(kInitialize)->contains("result")); }

  // The result of tools/call `name` with `arguments`.
  Json call(const std::string& name, const Json& arguments) {
    // Every call uses id 7, so the reply is checked for a result, not for a matching id.
    Json request = {{"jsonrpc", "2.0"},
                    {"id", 7},
                    {"method", "tools/call"},
                    {"params", {{"name", name}, {"arguments", arguments}}}};
    std::optional<Json> reply = session_.handle_text(request.dump());
    // A missing reply, or one holding an error instead of a result, is reported here, and a null
    // Json is returned in its place.
    EXPECT_TRUE(reply && reply->contains("result")) << (reply ? reply->dump() : "no reply");
    return reply ? reply->value("result", Json()) : Json();
  }

  testkit::ScratchDir dir_;
  testkit::ScopedEnv home_;
  server::SemanticGate gate_;
  std::shared_ptr<server::ToolServer> tools_;
  Session session_;
};

TEST_F(SessionTest, EveryMessageIsAnsweredAsJsonRpcSays) {
  struct Case {
    std::string name;
    bool after_initialize;
    std::string text;
    // An expectation: null means no reply, an empty object means an empty result, and otherwise it
    // gives the id and error code the reply must carry.
    Json reply;  // null: no reply; else the id and the error code, or {} for a result
  };
  auto error = [](Json id, int code) { return Json{{"id", id}, {"code", code}}; };
  const Json result = Json::object();
  // 100 nested arrays are valid JSON but deeper than the session accepts, so they are answered as
  // a parse error.
  const std::string deep = std::string(100, '[') + std::string(100, ']');
  // An id is echoed only when it is valid. Parse errors, batches, non-objects, and null or
  // fractional ids are answered with a null id. Notifications and responses, even with bad params
  // or an unknown method, get no reply.
  const std::vector<Case> cases = {
      {"not JSON", false, "{\"jsonrpc\": ", error(nullptr, PARSE_ERROR)},
      {"invalid UTF-8", false, "{\"jsonrpc\": \"2.0\", \"id\": 1, \"method\": \"\xff\"}",
       error(nullptr, PARSE_ERROR)},
      {"nested too deeply", false, deep, error(nullptr, PARSE_ERROR)},
      {"a batch", true, R"([{"jsonrpc": "2.0", "id": 1, "method": "ping"}])",
       error(nullptr, INVALID_REQUEST)},
      {"no object", false, "42", error(nullptr, INVALID_REQUEST)},
      {"no jsonrpc member", false, R"({"id": 1, "method": "ping"})", error(1, INVALID_REQUEST)},
      {"another jsonrpc version", false, R"({"jsonrpc": "1.0", "id": "a", "method": "ping"})",
       error("a", INVALID_REQUEST)},
      {"a null id", false, R"({"jsonrpc": "2.0", "id": null, "method": "ping"})",
       error(nullptr, INVALID_REQUEST)},
      {"a fractional id", false, R"({"jsonrpc": "2.0", "id": 1.5, "method": "ping"})",
       error(nullptr, INVALID_REQUEST)},
      {"a method that is no string", false, R"({"jsonrpc": "2.0", "id": 1, "method": 7})",
       error(1, INVALID_REQUEST)},
      {"params that are no object", true,
       R"({"jsonrpc": "2.0", "id": 1, "method": "tools/list", "params": [1]})",
       error(1, INVALID_PARAMS)},
      {"neither method nor result", false, R"({"jsonrpc": "2.0", "id": 1})",
       error(1, INVALID_REQUEST)},
      {"ping before initialize", false, R"({"jsonrpc": "2.0", "id": 1, "method": "ping"})", result},
      {"tools/list before initialize", false,
       R"({"jsonrpc": "2.0", "id": 1, "method": "tools/list"})", error(1, INVALID_REQUEST)},
      {"tools/call before initialize", false,
       R"({"jsonrpc": "2.0", "id": 1, "method": "tools/call", "params": {"name": "searchCode"}})",
       error(1, INVALID_REQUEST)},
      {"initialize without a version", false,
       R"({"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": {}})",
       error(1, INVALID_PARAMS)},
      {"a second initialize", true, kInitialize, error(0, INVALID_REQUEST)},
      {"an unknown method", true, R"({"jsonrpc": "2.0", "id": "x", "method": "prompts/list"})",
       error("x", METHOD_NOT_FOUND)},
      {"an unknown tool", true,
       R"({"jsonrpc": "2.0", "id": 2, "method": "tools/call", "params": {"name": "searchcode"}})",
       error(2, INVALID_PARAMS)},
      {"a call without a tool name", true,
       R"({"jsonrpc": "2.0", "id": 2, "method": "tools/call", "params": {}})",
       error(2, INVALID_PARAMS)},
      {"arguments that are no object", true,
       R"({"jsonrpc": "2.0", "id": 2, "method": "tools/call", "params": {"name": "searchCode", )"
       R"("arguments": "query"}})",
       error(2, INVALID_PARAMS)},
      {"a notification", true, R"({"jsonrpc": "2.0", "method": "notifications/initialized"})",
       nullptr},
      {"an unknown notification with bad params", true,
       R"({"jsonrpc": "2.0", "method": "notifications/whatever", "params": 3})", nullptr},
      {"a response", true, R"({"jsonrpc": "2.0", "id": 5, "result": {}})", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh session per case keeps one case's initialize from affecting the next.
    Session session(tools_, gate_);
    if (c.after_initialize) {
      ASSERT_TRUE(session.handle_text(kInitialize));
    }
    const std::optional<Json> reply = session.handle_text(c.text);
    if (c.reply.is_null()) {
      EXPECT_FALSE(reply) << reply->dump();
      continue;
    }
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->at("jsonrpc"), "2.0");
    // Only the empty-result expectation is an empty object, since error expectations always hold
    // id and code.
    if (c.reply.empty()) {
      EXPECT_EQ(reply->at("result"), Json::object()) << reply->dump();
      continue;
    }
    EXPECT_EQ(reply->at("id"), c.reply["id"]) << reply->dump();
    EXPECT_EQ(reply->at("error").at("code"), c.reply["code"]) << reply->dump();
    // Each error must carry a non-empty message besides its code.
    EXPECT_FALSE(reply->at("error").at("message").get<std::string>().empty());
  }
}

TEST_F(SessionTest, InitializeAgreesOnTheVersionAndNamesTheServer) {
  // The four handshake revisions are echoed back. An older one, the stateless revision and an
  // unparseable string are all answered with LATEST_HANDSHAKE_VERSION.
  const std::vector<std::pair<std::string, std::string>> versions = {
      {"2025-11-25", "2025-11-25"},
      {"2025-06-18", "2025-06-18"},
      {"2025-03-26", "2025-03-26"},
      {"2024-11-05", "2024-11-05"},
      {"2024-10-07", std::string(LATEST_HANDSHAKE_VERSION)},
      {"2026-07-28", std::string(LATEST_HANDSHAKE_VERSION)},  // that revision has no handshake
      {"next year's", std::string(LATEST_HANDSHAKE_VERSION)},
  };
  for (const auto& [asked, agreed] : versions) {
    Session session(tools_, gate_);
    const Json request = {{"jsonrpc", "2.0"},
                          {"id", 1},
                          {"method", "initialize"},
                          {"params", {{"protocolVersion", asked}}}};
    const Json result = session.handle_text(request.dump())->at("result");
    EXPECT_EQ(result["protocolVersion"], agreed) << asked;
    // The session records the agreed revision, not the one asked for.
    EXPECT_EQ(session.protocol_version(), agreed);
    EXPECT_EQ(result["serverInfo"], Json({{"name", "dravik"}, {"version", build_version()}}));
    EXPECT_EQ(result["capabilities"], Json::parse(R"({"tools": {"listChanged": false}})"));
    const std::string instructions = result["instructions"];
    EXPECT_NE(instructions.find("getIndexStatus without arguments"), std::string::npos);
    EXPECT_NE(instructions.find("indexRepo"), std::string::npos);
  }
}

// In a pattern: any value.
const Json kAny(Json::value_t::discarded);

// Whether `value` holds everything `pattern` holds: the members of an
// object (others may be there too), every element of an array of the same
// size, and equal scalars.
bool holds(const Json& value, const Json& pattern) {
  // kAny, the discarded value, matches anything, including members that are present with any
  // value.
  if (pattern.is_discarded()) return true;
  if (pattern.is_object()) {
    if (!value.is_object()) return false;
    for (const auto& [key, expected] : pattern.items()) {
      // The pattern's members must all be present and match; extra members in the value are
      // allowed.
      if (!value.contains(key) || !holds(value[key], expected)) return false;
    }
    return true;
  }
  if (pattern.is_array()) {
    // Arrays match only at equal size, element by element, so order counts. For example, a
    // two-element reply never matches a one-element pattern.
    if (!value.is_array() || value.size() != pattern.size()) return false;
    for (size_t i = 0; i < pattern.size(); ++i) {
      if (!holds(value[i], pattern[i])) return false;
    }
    return true;
  }
  // Scalars, and values checked against a scalar pattern, compare with plain Json equality.
  return value == pattern;
}

TEST_F(SessionTest, EachRevisionFramesItsMessages) {
  // The per-request envelope of the stateless revisions.
  auto envelope = [](Json version) {
    // The stateless revisions carry version, client capabilities and client info in params._meta
    // on every request instead of in a handshake.
    return Json{{"_meta",
                 {{PROTOCOL_VERSION_META, version},
                  {CLIENT_CAPABILITIES_META, Json::object()},
                  {CLIENT_INFO_META, {{"name", "test"}, {"version", "1"}}}}}};
  };
  auto request = [](int id, const std::string& method, Json params = Json::object()) {
    return Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}};
  };
  auto stateless = [&](int id, const std::string& method, Json params = Json::object()) {
    // update replaces top-level keys, so any _meta already in params is overwritten by the
    // envelope's.
    params.update(envelope("2026-07-28"));
    return request(id, method, params);
  };
  auto error = [](Json id, int code) { return Json{{"id", id}, {"error", {{"code", code}}}}; };
  const Json notification = {{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}};
  // Every stateless result is stamped with resultType "complete" and the server's name under
  // _meta. holds lets other server-info members through.
  const Json stamps = {{"resultType", "complete"},
                       {"_meta", {{SERVER_INFO_META, {{"name", "dravik"}}}}}};
  auto stamped = [&](int id, Json result) {
    result.update(stamps);
    return Json{{"id", id}, {"result", result}};
  };
  const Json all_versions = {"2026-07-28", "2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"};
  Json bare_meta = request(5, "tools/list");
  // An envelope with only the version lacks the client capabilities, and the case below expects
  // INVALID_PARAMS for it.
  bare_meta["params"]["_meta"] = {{PROTOCOL_VERSION_META, "2026-07-28"}};

  struct Case {
    std::string name;
    std::string handshake;  // the version initialized at first; "" for none
    Json text;
    Json reply;  // what the reply holds; null for no reply
  };
  // Only 2025-03-26 accepts batches. The stateless revision needs no initialize and has no
  // initialize or ping, and an envelope naming a handshake revision is ignored.
  const std::vector<Case> cases = {
      {"2025-03-26 takes a batch, answering its requests in one array",
       "2025-03-26",
       {request(1, "ping"), notification, request(2, "tools/list")},
       {{{"id", 1}, {"result", Json::object()}}, {{"id", 2}, {"result", {{"tools", kAny}}}}}},
      {"a batch of notifications is not answered", "2025-03-26", {notification}, nullptr},
      {"each message of a batch is answered on its own",
       "2025-03-26",
       {request(3, "initialize", {{"protocolVersion", "2025-03-26"}}), Json(7),
        stateless(4, "tools/list"), request(5, "x/y")},
       {error(3, INVALID_REQUEST), error(nullptr, INVALID_REQUEST), error(4, INVALID_REQUEST),
        error(5, METHOD_NOT_FOUND)}},
      {"an empty batch", "2025-03-26", Json::array(), error(nullptr, INVALID_REQUEST)},
      {"2025-06-18 takes no batch",
       "2025-06-18",
       {request(1, "ping")},
       error(nullptr, INVALID_REQUEST)},
      {"2025-11-25 takes no batch",
       "2025-11-25",
       {request(1, "ping")},
       error(nullptr, INVALID_REQUEST)},
      {"no batch before initialize", "", {request(1, "ping")}, error(nullptr, INVALID_REQUEST)},
      {"2026-07-28 needs no handshake to discover the server", "", stateless(1, "server/discover"),
       stamped(1, {{"supportedVersions", all_versions},
                   {"capabilities", {{"tools", {{"listChanged", false}}}}},
                   {"instructions", SERVER_INSTRUCTIONS},
                   {"ttlMs", 0},
                   {"cacheScope", "public"}})},
      {"2026-07-28 lists the tools with a cache hint", "", stateless(2, "tools/list"),
       stamped(2, {{"tools", kAny}, {"ttlMs", 0}, {"cacheScope", "public"}})},
      {"2026-07-28 calls a tool", "",
       stateless(3, "tools/call", {{"name", "getIndexStatus"}, {"arguments", {{"repo", "x"}}}}),
       stamped(3, {{"isError", true}})},
      {"2026-07-28 has no initialize", "",
       stateless(4, "initialize", {{"protocolVersion", "2026-07-28"}}), error(4, METHOD_NOT_FOUND)},
      {"2026-07-28 has no ping", "", stateless(4, "ping"), error(4, METHOD_NOT_FOUND)},
      {"an envelope without the client's capabilities", "", bare_meta, error(5, INVALID_PARAMS)},
      {"an envelope whose version is no string", "", request(6, "tools/list", envelope(20260728)),
       error(6, INVALID_PARAMS)},
      {"a stateless revision this server does not speak",
       "",
       request(7, "tools/list", envelope("2027-01-01")),
       {{"id", 7},
        {"error",
         {{"code", UNSUPPORTED_PROTOCOL_VERSION},
          {"data", {{"supported", all_versions}, {"requested", "2027-01-01"}}}}}}},
      {"an envelope naming a handshake revision is not looked at", "",
       request(8, "tools/list", envelope("2025-06-18")), error(8, INVALID_REQUEST)},
      {"a stateless request in a handshake session", "2025-11-25", stateless(9, "tools/list"),
       stamped(9, {{"tools", kAny}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session session(tools_, gate_);
    if (!c.handshake.empty()) {
      // The handshake's reply is not checked; the case's own checks follow.
      session.handle_text(request(0, "initialize", {{"protocolVersion", c.handshake}}).dump());
    }
    const std::optional<Json> reply = session.handle_text(c.text.dump());
    if (c.reply.is_null()) {
      EXPECT_FALSE(reply) << reply->dump();
      continue;
    }
    ASSERT_TRUE(reply);
    // holds checks only what the case names, so ordinary tool lists pass through kAny.
    EXPECT_TRUE(holds(*reply, c.reply)) << reply->dump();
    // Nothing a stateless request does initializes the session.
    EXPECT_EQ(session.protocol_version(), c.handshake);
  }
}

// One batch cannot take the server's memory: past its message cap and
// once its replies hold their byte budget, requests are answered
// LIMIT_REACHED unrun, and their ids are free for the next request.
TEST_F(SessionTest, ABatchIsBoundedInMessagesAndReplyBytes) {
  // Sessions open with 2025-03-26, the revision whose batches are accepted, and take the given
  // BatchLimits.
  const auto batch_session = [&](BatchLimits limits) {
    auto session = std::make_unique<Session>(tools_, gate_, limits);
    session->handle_text(R"({"jsonrpc": "2.0", "id": 0, "method": "initialize", "params": )"
                         R"({"protocolVersion": "2025-03-26"}})");
    return session;
  };
  const auto call = [](int id) {
    return Json{{"jsonrpc", "2.0"},
                {"id", id},
                {"method", "tools/call"},
                {"params", {{"name", "getIndexStatus"}, {"arguments", Json::object()}}}};
  };
  const auto code_of = [](const Json& reply) {
    return reply.contains("error") ? reply["error"]["code"].get<int>() : 0;
  };

  // With default limits, the first 100 of 2000 calls run and the rest are answered LIMIT_REACHED
  // unrun. Every reply keeps its position and id, and the whole answer stays under 1,000,000
  // bytes.
  auto session = batch_session({});
  Json many = Json::array();
  for (int id = 1; id <= 2000; ++id) many.push_back(call(id));
  const Json replies = *session->handle_text(many.dump());
  ASSERT_EQ(replies.size(), 2000u);
  for (int i = 0; i < 2000; ++i) {
    EXPECT_EQ(replies[i]["id"], i + 1);
    EXPECT_EQ(code_of(replies[i]), i < 100 ? 0 : LIMIT_REACHED) << replies[i].dump();
  }
  EXPECT_LT(json_text(replies).size(), 1'000'000u);
  // Id 1500 was refused without being run, so it is free for a new request.
  EXPECT_TRUE(session->handle_text(call(1500).dump())->contains("result"));

  // Tool lists of about 20 KB each: the third fills a 50,000-byte budget.
  session = batch_session({.max_messages = 100, .max_reply_bytes = 50'000});
  // At about 20 KB per list, the totals are 20, 40 and 60 KB. The third crosses 50,000 bytes but
  // is still answered, and everything after it, the tool call included, is refused.
  Json heavy = Json::array();
  for (int id = 1; id <= 5; ++id) {
    heavy.push_back({{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/list"}});
  }
  heavy.push_back(call(6));
  const Json cut = *session->handle_text(heavy.dump());
  std::vector<int> codes;
  for (const Json& reply : cut) codes.push_back(code_of(reply));
  EXPECT_EQ(codes, (std::vector<int>{0, 0, 0, LIMIT_REACHED, LIMIT_REACHED, LIMIT_REACHED}));
  // After the batch the budget no longer applies, so the refused call's id works again.
  EXPECT_TRUE(session->handle_text(call(6).dump())->contains("result"));
}

TEST_F(SessionTest, ToolsListDescribesTheToolsFromTheirDescriptors) {
  initialize();
  const Json tools = session_.handle_text(R"({"jsonrpc": "2.0", "id": 1, "method": "tools/list"})")
                         ->at("result")["tools"];
  // There are ten tools, in the descriptors' order, with findReferences at index 2.
  ASSERT_EQ(tools.size(), 10u);
  // A tool with required text, a bounded count, and its hints.
  EXPECT_EQ(tools[2]["name"], "findReferences");
  EXPECT_EQ(tools[2]["title"], "Find references");
  EXPECT_TRUE(tools[2]["description"].get<std::string>().starts_with(
      "List the places that use a symbol, each with its source line and the declaration it "
      "lies in.\n\nUse it "));
  Json schema = tools[2]["inputSchema"];
  // Property descriptions are removed so the schema's shape can be compared exactly. Their
  // presence is checked by the loop at the end.
  for (auto& [name, property] : schema["properties"].items()) property.erase("description");
  // Optional parameters without a default allow null. Counts carry bounds and defaults, line needs
  // path and character needs line, and unknown parameters are refused.
  EXPECT_EQ(schema, Json::parse(R"({"type": "object", "properties": {
      "repo": {"type": "string", "maxLength": 4096},
      "symbol": {"type": ["string", "null"], "maxLength": 4096},
      "path": {"type": ["string", "null"], "maxLength": 4096},
      "line": {"type": ["integer", "null"], "minimum": 1},
      "character": {"type": ["integer", "null"], "minimum": 0},
      "limit": {"type": "integer", "minimum": 1, "maximum": 1000, "default": 50},
      "offset": {"type": "integer", "minimum": 0, "default": 0},
      "include_tests": {"type": "boolean", "default": true},
      "path_prefix": {"type": ["string", "null"], "maxLength": 4096}},
      "required": ["repo"],
      "dependentRequired": {"line": ["path"], "character": ["line"]},
      "additionalProperties": false})"));
  EXPECT_EQ(tools[2]["annotations"],
            Json::parse(R"({"readOnlyHint": true, "openWorldHint": false})"));
  // A choice of values; optional parameters whose default is null take
  // null as not given, and say so; the one tool that changes something.
  EXPECT_EQ(tools[3]["inputSchema"]["properties"]["direction"]["enum"],
            Json::parse(R"(["incoming", "outgoing", "both"])"));
  // Every parameter of this tool is optional, so the schema has no "required" list.
  EXPECT_FALSE(tools[5]["inputSchema"].contains("required"));
  EXPECT_FALSE(tools[5]["inputSchema"]["properties"]["repo"].contains("default"));
  // Only the tool at index 9 changes something; it is marked neither read-only nor destructive.
  EXPECT_EQ(tools[9]["annotations"]["readOnlyHint"], false);
  EXPECT_EQ(tools[9]["annotations"]["destructiveHint"], false);
  for (const Json& tool : tools) {
    for (const auto& [name, property] : tool["inputSchema"]["properties"].items()) {
      EXPECT_FALSE(property.value("description", "").empty()) << tool["name"] << " " << name;
    }
  }
}

// A session holds tools and tool results to the fields its revision knows:
// structured output and titles came with 2025-06-18, annotations with
// 2025-03-26.
TEST_F(SessionTest, ToolsAndResultsHoldWhatTheAgreedRevisionKnows) {
  struct Case {
    std::string version;
    bool title, annotations, structured;
  };
  // Titles and structured output come with 2025-06-18, and annotations with 2025-03-26.
  const std::vector<Case> cases = {{"2024-11-05", false, false, false},
                                   {"2025-03-26", false, true, false},
                                   {"2025-06-18", true, true, true},
                                   {"2025-11-25", true, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    Session session(tools_, gate_);
    const Json hello = {{"jsonrpc", "2.0"},
                        {"id", 1},
                        {"method", "initialize"},
                        {"params", {{"protocolVersion", c.version}}}};
    ASSERT_TRUE(session.handle_text(hello.dump())->contains("result"));
    const Json tools =
        session.handle_text(R"({"jsonrpc": "2.0", "id": 2, "method": "tools/list"})")
            ->at("result")["tools"];
    ASSERT_EQ(tools.size(), 10u);
    for (const Json& tool : tools) {
      EXPECT_EQ(tool.contains("title"), c.title) << tool["name"];
      EXPECT_EQ(tool.contains("annotations"), c.annotations) << tool["name"];
      EXPECT_EQ(tool.contains("outputSchema"), c.structured) << tool["name"];
      EXPECT_TRUE(tool.contains("inputSchema"));
    }
    const Json call = {{"jsonrpc", "2.0"},
                       {"id", 3},
                       {"method", "tools/call"},
                       {"params", {{"name", "getIndexStatus"}, {"arguments", Json::object()}}}};
    const Json result = session.handle_text(call.dump())->at("result");
    EXPECT_EQ(result["content"][0]["type"], "text");
    EXPECT_EQ(result.contains("structuredContent"), c.structured);
    if (c.structured) {
      // With structured output, the text content is the same JSON serialized, so older clients see
      // the same data.
      EXPECT_EQ(Json::parse(result["content"][0]["text"].get<std::string>()),
                result["structuredContent"]);
    }
  }
}

TEST_F(SessionTest, ToolErrorsAnswerIsErrorWithAMessageTheAgentCanActOn) {
  initialize();
  struct Case {
    std::string tool;
    Json arguments;
    std::string text;
  };
  // Each case is a bad call and a fragment its message must contain. The message names the
  // parameter, the rule broken and the value sent, and suggests a close name for a misspelt
  // parameter.
  const std::vector<Case> cases = {
      {"documentSymbols", {{"repo", "shop"}}, "missing required parameter 'path'"},
      {"findReferences",
       {{"repo", "shop"}, {"symbol", "s"}, {"limit", "9"}},
       "parameter 'limit' must be an integer, not a string"},
      {"indexRepo", {{"repo_path", 3}}, "parameter 'repo_path' must be a string, not an integer"},
      {"indexRepo",
       {{"repo_path", "/x"}, {"scip", 1}},
       "parameter 'scip' must be a boolean or null, not an integer"},
      {"searchCode", {{"query", " "}}, "query must not be empty"},
      // No answer repeats a text longer than an answer's budget.
      {"searchCode",
       {{"query", std::string(900'000, 'q')}},
       "parameter 'query' must be at most 4096 characters long, not 900000"},
      {"goToDefinition", {{"repo", "shop"}, {"symbol", "x"}}, "no such repo: 'shop'"},
      {"indexRepo", {{"repo_path", "/proc"}}, "not a git repository"},
      // Bounds are the schema's: nothing is cut to fit silently.
      {"searchCode", {{"query", "x"}, {"limit", 0}}, "parameter 'limit' must be at least 1, not 0"},
      {"searchCode",
       {{"query", "x"}, {"limit", 5000}},
       "parameter 'limit' must be at most 200, not 5000"},
      {"callHierarchy",
       {{"repo", "shop"}, {"symbol", "s"}, {"depth", 99}},
       "parameter 'depth' must be at most 5, not 99"},
      {"findReferences",
       {{"repo", "shop"}, {"symbol", "s"}, {"offset", -1}},
       "parameter 'offset' must be at least 0, not -1"},
      // What the schema says is checked too: a misspelt parameter, the
      // choices of an enum, the minima and combinations of a position.
      {"findReferences",
       {{"repo", "shop"}, {"symbol", "s"}, {"include_test", false}},
       "unknown parameter 'include_test' (did you mean 'include_tests'?) — findReferences takes "
       "repo, symbol, path, line, character, limit, offset, include_tests, path_prefix"},
      {"getIndexStatus", {{"slug", "shop"}}, "unknown parameter 'slug' — getIndexStatus takes"},
      {"callHierarchy",
       {{"repo", "shop"}, {"symbol", "s"}, {"direction", "up"}},
       "parameter 'direction' must be one of 'incoming', 'outgoing', 'both', not 'up'"},
      {"goToDefinition",
       {{"repo", "shop"}, {"path", "a.py"}, {"line", 0}},
       "parameter 'line' must be at least 1, not 0"},
      {"goToDefinition",
       {{"repo", "shop"}, {"path", "a.py"}, {"line", 1}, {"character", -1}},
       "parameter 'character' must be at least 0, not -1"},
      {"findReferences",
       {{"repo", "shop"}, {"line", 3}},
       "parameter 'line' needs parameter 'path'"},
      {"typeHierarchy",
       {{"repo", "shop"}, {"symbol", "s"}, {"character", 3}},
       "parameter 'character' needs parameter 'line'"},
      {"typeHierarchy", {{"repo", "shop"}, {"path", "a.py"}}, "give symbol"},
      {"searchCode",
       {{"query", "x"}, {"limit", 2.5}},
       "parameter 'limit' must be an integer, not a number"},
      // A whole number past any integer is out of bounds, not of the wrong type.
      {"searchCode",
       {{"query", "x"}, {"limit", 1e20}},
       "parameter 'limit' must be at most 200, not 1e+20"},
      {"searchCode",
       {{"query", "x"}, {"offset", -1e20}},
       "parameter 'offset' must be at least 0, not -1e+20"},
      {"searchCode",
       {{"query", "x"}, {"limit", 18446744073709551615ULL}},
       "parameter 'limit' must be at most 200, not 18446744073709551615"},
      // The semantic search runs on the worker behind the gate.
      {"semanticSearch", {{"query", "q"}, {"repo", "shop"}}, "no such repo: 'shop'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool + " " + c.arguments.dump());
    const Json result = call(c.tool, c.arguments);
    // Tool failures come back as a result with isError set, not as JSON-RPC errors.
    EXPECT_EQ(result.value("isError", false), true) << result.dump();
    const std::string text = result["content"][0]["text"];
    // The text is matched as a substring, so a message may say more than the case expects.
    EXPECT_NE(text.find(c.text), std::string::npos) << text;
  }
}

TEST_F(SessionTest, ACancelledCallIsNotAnswered) {
  initialize();
  // read_message turns the text into the parsed form that prepare takes.
  const auto request = [](int id, const std::string& tool, const Json& arguments) {
    return read_message(Json{{"jsonrpc", "2.0"},
                             {"id", id},
                             {"method", "tools/call"},
                             {"params", {{"name", tool}, {"arguments", arguments}}}}
                            .dump());
  };
  // A cancellation is a notification, so the session never replies to it.
  const auto cancel = [&](int id) {
    EXPECT_FALSE(session_.handle_text(
        Json{{"jsonrpc", "2.0"},
             {"method", "notifications/cancelled"},
             {"params", {{"requestId", id}, {"reason", "the user stopped it"}}}}
            .dump()));
  };
  // The call counts as in flight once it is prepared, before it runs on its
  // own thread: a cancellation read in between still reaches it.
  Session::Work lookup = session_.prepare(request(1, "getIndexStatus", {{"repo", "shop"}}));
  cancel(1);
  EXPECT_FALSE(lookup());
  // A semantic search stops waiting at once; the search ends on the worker.
  Session::Work search =
      session_.prepare(request(2, "semanticSearch", {{"query", "where"}, {"repo", "shop"}}));
  // The semantic search stops waiting as soon as it is cancelled, although it keeps running on the
  // worker.
  cancel(2);
  EXPECT_FALSE(search());
  // The ids are free again, and an uncancelled call is answered.
  EXPECT_TRUE(session_.prepare(request(1, "getIndexStatus", {{"repo", "shop"}}))());
}

}  // namespace
}  // namespace dravik::mcp
