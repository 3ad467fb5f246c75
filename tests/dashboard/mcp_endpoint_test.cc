// /mcp: the agent protocol over HTTP. The guard, what a POST must carry,
// sessions from initialize to their end (and past a restart), batches,
// stateless requests and their headers, and the statuses the protocol
// names for each refusal.
#include "dravik/dashboard/mcp_endpoint.h"

#include <regex>

#include "api_fixture.h"
#include "dravik/dashboard/request_handler.h"

namespace dravik::dashboard {
namespace {

constexpr int kPort = 6080;
// An initialize of the session revision 2025-06-18; its answer carries Mcp-Session-Id.
constexpr const char* kInitialize =
    R"({"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": {"protocolVersion": )"
    R"("2025-06-18", "capabilities": {}, "clientInfo": {"name": "test", "version": "1"}}})";
// Request id 2; error and busy answers below echo this id.
constexpr const char* kToolsList = R"({"jsonrpc": "2.0", "id": 2, "method": "tools/list"})";

using Headers = std::vector<std::pair<std::string, std::string>>;

class McpEndpointTest : public ApiFixture {
 protected:
  McpEndpointTest() : handler_(api_, kPort, dir_ / "assets") {}

  // Content-Type, Accept and Host are appended after the caller's headers, and Origin only when
  // given. The default Host matches kPort.
  Reply request(const std::string& method, const std::string& body, Headers headers = {},
                std::optional<std::string> origin = std::nullopt,
                std::string host = "127.0.0.1:6080") {
    headers.emplace_back("Content-Type", "application/json");
    headers.emplace_back("Accept", "application/json, text/event-stream");
    headers.emplace_back("Host", host);
    if (origin) headers.emplace_back("Origin", *origin);
    return handler_.handle(
        Request{.method = method, .target = "/mcp", .body = body, .headers = std::move(headers)});
  }

  // A new session's id.
  std::string open_session() {
    const Reply reply = request("POST", kInitialize);
    EXPECT_EQ(reply.status, 200);
    for (const auto& [name, value] : reply.headers) {
      if (name == "Mcp-Session-Id") return value;
    }
    ADD_FAILURE() << "no Mcp-Session-Id";
    return "";
  }

  RequestHandler handler_;
};

// Compares names exactly and returns the first match, or "" when absent; tests use "" to check
// that a header is not sent.
std::string header(const Reply& reply, const std::string& name) {
  for (const auto& [field, value] : reply.headers) {
    if (field == name) return value;
  }
  return "";
}

TEST_F(McpEndpointTest, ASessionFromInitializeToItsEnd) {
  const std::string id = open_session();
  // 32 lowercase hex digits. The restart test relies on this form: an id of any other form is
  // refused.
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{32}")));
  // Header names are read without regard to case.
  const Headers session = {{"mcp-session-id", id}, {"MCP-Protocol-Version", "2025-06-18"}};

  Reply notified =
      request("POST", R"({"jsonrpc": "2.0", "method": "notifications/initialized"})", session);
  // A notification has no answer: 202 with an empty body.
  EXPECT_EQ(notified.status, 202);
  EXPECT_EQ(notified.body, "");

  Reply listed = request("POST", kToolsList, session);
  EXPECT_EQ(listed.status, 200);
  EXPECT_EQ(header(listed, "Content-Type"), "application/json");
  EXPECT_EQ(Json::parse(listed.body)["result"]["tools"].size(), 10u);

  // A JSON-RPC error of a request is still that request's answer.
  Reply unknown = request("POST", R"({"jsonrpc": "2.0", "id": 3, "method": "x/y"})", session);
  // The HTTP status stays 200; only the body's error code (-32601) tells of the failure.
  EXPECT_EQ(unknown.status, 200);
  EXPECT_EQ(Json::parse(unknown.body)["error"]["code"], -32601);

  EXPECT_EQ(request("DELETE", "", session).status, 200);
  // After DELETE the id is unknown: 404, and a second DELETE gets 404 as well.
  EXPECT_EQ(request("POST", kToolsList, session).status, 404);
  EXPECT_EQ(request("DELETE", "", session).status, 404);
}

TEST_F(McpEndpointTest, RefusalsCarryTheStatusTheProtocolNames) {
  const std::string id = open_session();
  // Carries no version header, but the session was opened with 2025-06-18, so that revision's
  // rules apply (the batch case is refused).
  const Headers session = {{"Mcp-Session-Id", id}};
  struct Case {
    std::string name;
    Reply reply;
    int status;
    int code;           // of the JSON-RPC error in the body
    // Null, except where the body parsed and its request id is echoed, as in the
    // stateless-envelope case.
    Json id = nullptr;  // of that error
  };
  // Each request runs as the vector is built, in listed order. The foreign-Origin DELETE must be
  // refused, or later cases would meet an ended session.
  const std::vector<Case> cases = {
      {"a foreign Host", request("POST", kInitialize, {}, std::nullopt, "evil.example.com"), 403,
       -32000},
      {"a foreign Origin", request("POST", kInitialize, {}, "http://evil.example.com"), 403,
       -32000},
      {"a foreign Origin on DELETE", request("DELETE", "", session, "http://evil.example.com"), 403,
       -32000},
      {"another port's page", request("POST", kToolsList, session, "http://localhost:3000"), 403,
       -32000},
      {"GET: no event stream", request("GET", "", session), 405, -32000},
      {"not JSON", request("POST", "{", session), 400, -32700},
      {"a batch", request("POST", std::string("[") + kToolsList + "]", session), 400, -32600},
      {"no session", request("POST", kToolsList), 400, -32000},
      {"an unknown session", request("POST", kToolsList, {{"Mcp-Session-Id", "0f"}}), 404, -32000},
      {"an unknown version",
       request("POST", kToolsList,
               {{"Mcp-Session-Id", id}, {"MCP-Protocol-Version", "2024-10-07"}}),
       400, -32000},
      {"a stateless revision without its envelope",
       request("POST", kToolsList,
               {{"Mcp-Session-Id", id}, {"MCP-Protocol-Version", "2026-07-28"}}),
       400, -32602, 2},
      {"DELETE without a session", request("DELETE", ""), 400, -32000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.reply.status, c.status) << c.reply.body;
    const Json body = Json::parse(c.reply.body);
    EXPECT_EQ(body["id"], c.id);
    EXPECT_EQ(body["error"]["code"], c.code);
  }
  // The 405 for GET names the methods /mcp takes.
  EXPECT_EQ(header(request("GET", "", session), "Allow"), "POST, DELETE");

  // What a POST must carry: a JSON body, and an Accept that admits JSON.
  Request plain{
      .method = "POST",
      .target = "/mcp",
      .body = kToolsList,
      .headers = {{"Host", "localhost"}, {"Content-Type", "text/plain"}, {"Mcp-Session-Id", id}}};
  // text/plain is refused before the body or session is looked at: 415.
  EXPECT_EQ(handler_.handle(plain).status, 415);
  plain.headers = {{"Host", "localhost"},
                   {"Content-Type", "application/json; charset=utf-8"},
                   {"Accept", "text/html"},
                   {"Mcp-Session-Id", id}};
  // A charset parameter still counts as JSON, but an Accept that admits no JSON is 406.
  EXPECT_EQ(handler_.handle(plain).status, 406);
  // Entry 2 is the Accept header. With it removed, no version header and no Accept, the request
  // succeeds.
  plain.headers.erase(plain.headers.begin() + 2);  // no Accept at all is fine
  EXPECT_EQ(handler_.handle(plain).status, 200);

  // Other paths keep their own rules: DELETE is no method of theirs.
  EXPECT_EQ(handler_
                .handle(Request{.method = "DELETE",
                                .target = "/api/repos",
                                .body = "",
                                .headers = {{"Host", "localhost"}}})
                .status,
            501);
}

// A request the server cannot take now (too many in flight) is answered
// within the protocol, as the answer to that request, with a hint when to
// send it again.
TEST_F(McpEndpointTest, ABusyServerAnswersEachRequestWithARetryHint) {
  // Calls busy() instead of handle(), with no Accept and no session header.
  const auto busy = [&](const std::string& body, std::optional<std::string> origin = {}) {
    Headers headers = {{"Host", "127.0.0.1:6080"}, {"Content-Type", "application/json"}};
    if (origin) headers.emplace_back("Origin", *origin);
    return handler_.busy(
        Request{.method = "POST", .target = "/mcp", .body = body, .headers = headers});
  };
  const Json retry = {{"retryAfterSeconds", 1}};
  const std::string message =
      "not run: the server has too many requests in flight \u2014 retry in 1 s";

  Reply one = busy(kToolsList);
  // The refusal is the request's own answer: 200 with error -32001, its id, and Retry-After
  // matching data.retryAfterSeconds.
  EXPECT_EQ(one.status, 200);
  EXPECT_EQ(header(one, "Retry-After"), "1");
  EXPECT_EQ(Json::parse(one.body),
            Json::parse(R"({"jsonrpc": "2.0", "id": 2, "error": {"code": -32001, "message": ")" +
                        message + R"(", "data": {"retryAfterSeconds": 1}}})"));

  // Each request of a batch; a notification has nothing to answer.
  Reply batch = busy(std::string("[") + kToolsList +
                     R"(, {"jsonrpc": "2.0", "method": "notifications/initialized"},)" +
                     R"( {"jsonrpc": "2.0", "id": "x", "method": "ping"}])");
  EXPECT_EQ(batch.status, 200);
  std::vector<Json> ids;
  for (const Json& reply : Json::parse(batch.body)) ids.push_back(reply["id"]);
  // Only the requests with ids 2 and "x" are answered, in order; the notification between them
  // gets no entry.
  EXPECT_EQ(ids, (std::vector<Json>{2, "x"}));

  Reply notification = busy(R"({"jsonrpc": "2.0", "method": "notifications/initialized"})");
  // A lone notification has no request to answer, so the refusal falls back to HTTP 503, with the
  // same hint in the body.
  EXPECT_EQ(notification.status, 503);
  EXPECT_EQ(header(notification, "Retry-After"), "1");
  EXPECT_EQ(Json::parse(notification.body)["error"]["data"], retry);

  // The Origin guard still applies when busy: 403, not a retry hint.
  EXPECT_EQ(busy(kToolsList, "http://evil.example.com").status, 403);
  // Other paths answer the dashboard's own busy reply.
  EXPECT_EQ(handler_
                .busy(Request{.method = "GET",
                              .target = "/api/repos",
                              .body = "",
                              .headers = {{"Host", "localhost"}}})
                .status,
            503);
}

TEST_F(McpEndpointTest, AClientComesBackAfterARestartWithItsSessionId) {
  const std::string id = open_session();
  EXPECT_EQ(request("POST", kToolsList, {{"Mcp-Session-Id", id}}).status, 200);
  // A restarted dashboard holds no sessions; the SDK clients keep sending
  // their id and never initialize again.
  RequestHandler restarted(api_, kPort, dir_ / "assets");
  auto post = [&](const std::string& body, const Headers& headers) {
    Headers sent = headers;
    sent.emplace_back("Content-Type", "application/json");
    sent.emplace_back("Host", "127.0.0.1:6080");
    return restarted.handle(
        Request{.method = "POST", .target = "/mcp", .body = body, .headers = std::move(sent)});
  };
  // The id from before the restart is taken up for this version without a new initialize.
  Reply listed = post(kToolsList, {{"Mcp-Session-Id", id}, {"MCP-Protocol-Version", "2025-06-18"}});
  EXPECT_EQ(listed.status, 200);
  EXPECT_EQ(Json::parse(listed.body)["result"]["tools"].size(), 10u);

  // Without MCP-Protocol-Version the client speaks 2025-03-26, which takes
  // batches.
  const std::string old = "0123456789abcdef0123456789abcdef";
  Reply batch = post(std::string("[") + kToolsList +
                         R"(, {"jsonrpc": "2.0", "method": "notifications/initialized"}])",
                     {{"Mcp-Session-Id", old}});
  EXPECT_EQ(batch.status, 200);
  // One answer: the notification in the batch gets none.
  EXPECT_EQ(Json::parse(batch.body).size(), 1u);
  // A batch of notifications only has nothing to answer: 202.
  EXPECT_EQ(post(R"([{"jsonrpc": "2.0", "method": "notifications/initialized"}])",
                 {{"Mcp-Session-Id", old}})
                .status,
            202);

  // What is not taken up: an id the client ended, one of another form, and
  // an initialize that names an id.
  EXPECT_EQ(restarted
                .handle(Request{.method = "DELETE",
                                .target = "/mcp",
                                .body = "",
                                .headers = {{"Host", "localhost"}, {"Mcp-Session-Id", old}}})
                .status,
            200);
  // The id was ended by the DELETE above, so it is not taken up again.
  EXPECT_EQ(post(kToolsList, {{"Mcp-Session-Id", old}}).status, 404);
  EXPECT_EQ(post(kToolsList, {{"Mcp-Session-Id", "0f"}}).status, 404);
  // An initialize must not name a session id, even one of the right form.
  EXPECT_EQ(post(kInitialize, {{"Mcp-Session-Id", std::string(32, 'e')}}).status, 404);
  // A batch in a session of a later revision is refused whole.
  EXPECT_EQ(post(std::string("[") + kToolsList + "]",
                 {{"Mcp-Session-Id", id}, {"MCP-Protocol-Version", "2025-06-18"}})
                .status,
            400);
}

TEST_F(McpEndpointTest, AStatelessRequestNeedsNoSessionAndHeadersThatAgreeWithItsBody) {
  // Puts the revision and the client's capabilities in params._meta. params is a copy, so search
  // stays unchanged between cases.
  auto stateless = [](int id, const std::string& method, Json params = Json::object(),
                      std::string version = "2026-07-28") {
    params["_meta"] = {{"io.modelcontextprotocol/protocolVersion", version},
                       {"io.modelcontextprotocol/clientCapabilities", Json::object()}};
    return Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}}.dump();
  };
  const Json search = {{"name", "searchCode"}, {"arguments", {{"query", "x"}, {"repo", "nope"}}}};
  // By default the version header agrees with the body. Case "another version in the header" sends
  // v999 only in the body and gets -32020 (headers disagree), while v999 in both gets -32022
  // (revision not spoken).
  auto headers = [](const std::string& method, std::optional<std::string> name = std::nullopt,
                    std::string version = "2026-07-28") {
    Headers sent = {{"MCP-Protocol-Version", version}, {"Mcp-Method", method}};
    if (name) sent.emplace_back("Mcp-Name", *name);
    return sent;
  };
  struct Case {
    std::string name;
    Reply reply;
    int status;
    int code;  // of the JSON-RPC error in the body; 0 for a result
  };
  // Header checks give -32020 and come with the request's id. A failing tool call (repo "nope")
  // and an unknown tool still answer 200, while initialize and ping do not exist in this revision:
  // 404 with -32601.
  const std::vector<Case> cases = {
      {"server/discover",
       request("POST", stateless(1, "server/discover"), headers("server/discover")), 200, 0},
      {"a session id it does not need",
       request("POST", stateless(1, "tools/list"),
               {{"MCP-Protocol-Version", "2026-07-28"},
                {"Mcp-Method", "tools/list"},
                {"Mcp-Session-Id", "0f"}}),
       200, 0},
      {"a tool error is the call's answer",
       request("POST", stateless(2, "tools/call", search), headers("tools/call", "searchCode")),
       200, 0},
      {"Mcp-Name in base64",
       request("POST", stateless(2, "tools/call", search),
               headers("tools/call", "=?base64?c2VhcmNoQ29kZQ==?=")),
       200, 0},
      {"an unknown tool is the call's answer too",
       request("POST", stateless(2, "tools/call", {{"name", "nope"}}),
               headers("tools/call", "nope")),
       200, -32602},
      {"no Mcp-Name", request("POST", stateless(3, "tools/call", search), headers("tools/call")),
       400, -32020},
      {"another Mcp-Name",
       request("POST", stateless(3, "tools/call", search), headers("tools/call", "indexRepo")), 400,
       -32020},
      {"broken base64 in Mcp-Name",
       request("POST", stateless(3, "tools/call", search), headers("tools/call", "=?base64?*?=")),
       400, -32020},
      {"no Mcp-Method",
       request("POST", stateless(4, "tools/list"), {{"MCP-Protocol-Version", "2026-07-28"}}), 400,
       -32020},
      {"another Mcp-Method", request("POST", stateless(4, "tools/list"), headers("tools/call")),
       400, -32020},
      {"another version in the header",
       request("POST", stateless(4, "tools/list", Json::object(), "v999"), headers("tools/list")),
       400, -32020},
      {"no version header",
       request("POST", stateless(4, "tools/list"), {{"Mcp-Method", "tools/list"}}), 400, -32020},
      {"a revision the server does not speak",
       request("POST", stateless(5, "tools/list", Json::object(), "v999"),
               headers("tools/list", std::nullopt, "v999")),
       400, -32022},
      {"an envelope without the client's capabilities",
       request("POST",
               R"({"jsonrpc": "2.0", "id": 6, "method": "tools/list", "params": {"_meta": )"
               R"({"io.modelcontextprotocol/protocolVersion": "2026-07-28"}}})",
               headers("tools/list")),
       400, -32602},
      {"no handshake in this revision",
       request("POST", stateless(7, "initialize"), headers("initialize")), 404, -32601},
      {"no ping in this revision", request("POST", stateless(7, "ping"), headers("ping")), 404,
       -32601},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.reply.status, c.status) << c.reply.body;
    // No answer in this revision opens a session, even when the request sent an id.
    EXPECT_EQ(header(c.reply, "Mcp-Session-Id"), "");
    const Json body = Json::parse(c.reply.body);
    // Every body, refusals included, echoes the request id, so the body is parsed before any
    // header check.
    EXPECT_FALSE(body["id"].is_null());
    if (c.code == 0) {
      EXPECT_EQ(body["result"]["resultType"], "complete") << c.reply.body;
    } else {
      EXPECT_EQ(body["error"]["code"], c.code) << c.reply.body;
    }
  }
  // A notification of that revision needs no session either.
  EXPECT_EQ(request("POST",
                    R"({"jsonrpc": "2.0", "method": "notifications/cancelled", "params": )"
                    R"({"requestId": 1}})",
                    {{"MCP-Protocol-Version", "2026-07-28"}})
                .status,
            202);
}

}  // namespace
}  // namespace dravik::dashboard
