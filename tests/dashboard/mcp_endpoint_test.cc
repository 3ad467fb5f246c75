// /mcp: the agent protocol over HTTP. The guard, what a POST must carry,
// sessions from initialize to their end, and the statuses the protocol
// names for each refusal.
#include "dravik/dashboard/mcp_endpoint.h"

#include <regex>

#include "api_fixture.h"
#include "dravik/dashboard/request_handler.h"

namespace dravik::dashboard {
namespace {

constexpr int kPort = 6080;
constexpr const char* kInitialize =
    R"({"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": {"protocolVersion": )"
    R"("2025-06-18", "capabilities": {}, "clientInfo": {"name": "test", "version": "1"}}})";
constexpr const char* kToolsList = R"({"jsonrpc": "2.0", "id": 2, "method": "tools/list"})";

using Headers = std::vector<std::pair<std::string, std::string>>;

class McpEndpointTest : public ApiFixture {
 protected:
  McpEndpointTest() : handler_(api_, kPort, dir_ / "assets") {}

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

std::string header(const Reply& reply, const std::string& name) {
  for (const auto& [field, value] : reply.headers) {
    if (field == name) return value;
  }
  return "";
}

TEST_F(McpEndpointTest, ASessionFromInitializeToItsEnd) {
  const std::string id = open_session();
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{32}")));
  // Header names are read without regard to case.
  const Headers session = {{"mcp-session-id", id}, {"MCP-Protocol-Version", "2025-06-18"}};

  Reply notified =
      request("POST", R"({"jsonrpc": "2.0", "method": "notifications/initialized"})", session);
  EXPECT_EQ(notified.status, 202);
  EXPECT_EQ(notified.body, "");

  Reply listed = request("POST", kToolsList, session);
  EXPECT_EQ(listed.status, 200);
  EXPECT_EQ(header(listed, "Content-Type"), "application/json");
  EXPECT_EQ(Json::parse(listed.body)["result"]["tools"].size(), 10u);

  // A JSON-RPC error of a request is still that request's answer.
  Reply unknown = request("POST", R"({"jsonrpc": "2.0", "id": 3, "method": "x/y"})", session);
  EXPECT_EQ(unknown.status, 200);
  EXPECT_EQ(Json::parse(unknown.body)["error"]["code"], -32601);

  EXPECT_EQ(request("DELETE", "", session).status, 200);
  EXPECT_EQ(request("POST", kToolsList, session).status, 404);
  EXPECT_EQ(request("DELETE", "", session).status, 404);
}

TEST_F(McpEndpointTest, RefusalsCarryTheStatusTheProtocolNames) {
  const std::string id = open_session();
  const Headers session = {{"Mcp-Session-Id", id}};
  struct Case {
    std::string name;
    Reply reply;
    int status;
    int code;  // of the JSON-RPC error in the body
  };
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
               {{"Mcp-Session-Id", id}, {"MCP-Protocol-Version", "2099-01-01"}}),
       400, -32000},
      {"DELETE without a session", request("DELETE", ""), 400, -32000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.reply.status, c.status) << c.reply.body;
    const Json body = Json::parse(c.reply.body);
    EXPECT_EQ(body["id"], nullptr);
    EXPECT_EQ(body["error"]["code"], c.code);
  }
  EXPECT_EQ(header(request("GET", "", session), "Allow"), "POST, DELETE");

  // What a POST must carry: a JSON body, and an Accept that admits JSON.
  Request plain{
      .method = "POST",
      .target = "/mcp",
      .body = kToolsList,
      .headers = {{"Host", "localhost"}, {"Content-Type", "text/plain"}, {"Mcp-Session-Id", id}}};
  EXPECT_EQ(handler_.handle(plain).status, 415);
  plain.headers = {{"Host", "localhost"},
                   {"Content-Type", "application/json; charset=utf-8"},
                   {"Accept", "text/html"},
                   {"Mcp-Session-Id", id}};
  EXPECT_EQ(handler_.handle(plain).status, 406);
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

}  // namespace
}  // namespace dravik::dashboard
