// A stand-in for zoekt-webserver in lifecycle tests. Takes the same command
// line (-index DIR -rpc -listen HOST:PORT) and serves GET /healthz: 200, or
// 500 while DIR/unhealthy exists. Appends one line to DIR/starts per start.
// With DIR/ignore-sigterm it ignores SIGTERM. When the address is taken it
// reports that on standard error and exits 1, as the real server does.
// DIR/fds receives the descriptors it was started with ("0 1 2").
#include <httplib.h>
#include <signal.h>
#include <sys/socket.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
  std::filesystem::path index;
  std::string listen;
  for (int i = 1; i + 1 < argc; ++i) {
    const std::string flag = argv[i];
    if (flag == "-index") index = argv[++i];
    if (flag == "-listen") listen = argv[++i];
  }
  const size_t colon = listen.rfind(':');
  if (index.empty() || colon == std::string::npos) {
    std::cerr << "usage: -index DIR -rpc -listen HOST:PORT\n";
    return 2;
  }
  std::string inherited;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const auto target = std::filesystem::read_symlink(entry.path(), error);
    if (target.string().find("/fd") != std::string::npos) continue;  // the listing itself
    inherited += (inherited.empty() ? "" : " ") + entry.path().filename().string();
  }
  std::ofstream(index / "fds") << inherited;
  std::ofstream(index / "starts", std::ios::app) << "start\n";
  if (std::filesystem::exists(index / "ignore-sigterm")) signal(SIGTERM, SIG_IGN);

  httplib::Server server;
  // Hold the port exclusively, as the real server does.
  server.set_socket_options([](int sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  server.Get("/healthz", [&index](const httplib::Request&, httplib::Response& response) {
    response.status = std::filesystem::exists(index / "unhealthy") ? 500 : 200;
    response.set_content("ok", "text/plain");
  });
  const std::string host = listen.substr(0, colon);
  const int port = std::stoi(listen.substr(colon + 1));
  if (!server.bind_to_port(host, port)) {
    std::cerr << "listen tcp " << listen << ": bind: address already in use\n";
    return 1;
  }
  server.listen_after_bind();
  return 0;
}
