// zoekt-webserver -index DIR [-rpc] [-listen HOST:PORT]
//
// Serves searches over the shards in DIR on HOST:PORT only (default
// 127.0.0.1:6070; an empty host means 127.0.0.1, "[::1]" an IPv6 host):
//   GET  /healthz     200 "ok" once listening
//   POST /api/search  and  POST /api/list   (with -rpc; see json_api.h)
// Shards are loaded on the first request that needs them and re-read when
// the directory changes. Requests are served concurrently. Exits 1 with a
// message on standard error when the address cannot be bound, 2 for a bad
// command line. Holds no state worth saving: SIGTERM or SIGINT simply
// ends it.
#include <httplib.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "dravik/base/text.h"
#include "dravik/zoekt/command_line.h"
#include "dravik/zoekt/json_api.h"

namespace {

using namespace dravik::zoekt;

struct Address {
  std::string host;
  int port = 0;
};

Address parse_listen(const std::string& listen) {
  const size_t colon = listen.rfind(':');
  if (colon == std::string::npos) throw UsageError("-listen wants HOST:PORT, not " + listen);
  Address address{listen.substr(0, colon), 0};
  const auto port = dravik::text::parse_int(listen.substr(colon + 1));
  if (!port || *port < 0 || *port > 65535) throw UsageError("bad port in -listen " + listen);
  address.port = static_cast<int>(*port);
  if (address.host.size() >= 2 && address.host.front() == '[' && address.host.back() == ']') {
    address.host = address.host.substr(1, address.host.size() - 2);
  }
  if (address.host.empty()) address.host = "127.0.0.1";
  return address;
}

void serve_json(httplib::Server& server, const char* path,
                ApiAnswer (*answer)(const std::string&, ShardSet&), ShardSet& shards) {
  server.Post(path,
              [answer, &shards](const httplib::Request& request, httplib::Response& response) {
                const ApiAnswer reply = answer(request.body, shards);
                response.status = reply.status;
                response.set_content(reply.body, "application/json");
              });
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine line;
  Address address;
  try {
    line = parse_command_line(argc, argv, {"index", "listen"}, {"rpc"});
    if (!line.positional.empty()) throw UsageError("unexpected argument " + line.positional[0]);
    if (!line.values.contains("index")) throw UsageError("-index DIR is required");
    address =
        parse_listen(line.values.contains("listen") ? line.values["listen"] : "127.0.0.1:6070");
  } catch (const UsageError& error) {
    std::cerr << "zoekt-webserver: " << error.what() << "\n"
              << "usage: zoekt-webserver -index DIR [-rpc] [-listen HOST:PORT]\n";
    return 2;
  }

  ShardSet shards(line.values["index"], std::cerr);
  httplib::Server server;
  // Hold the port exclusively (no SO_REUSEPORT), so a second server fails.
  server.set_socket_options([](int sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  server.Get("/healthz", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("ok", "text/plain");
  });
  if (line.switches["rpc"]) {
    serve_json(server, "/api/search", &answer_search, shards);
    serve_json(server, "/api/list", &answer_list, shards);
  }
  errno = 0;
  if (!server.bind_to_port(address.host, address.port)) {
    const int bind_errno = errno;
    std::cerr << "zoekt-webserver: cannot listen on " << address.host << ":" << address.port << ": "
              << (bind_errno != 0 ? std::strerror(bind_errno) : "bind failed") << "\n";
    return 1;
  }
  std::cerr << "zoekt-webserver: serving " << line.values["index"] << " on " << address.host << ":"
            << address.port << std::endl;
  server.listen_after_bind();
  return 0;
}
