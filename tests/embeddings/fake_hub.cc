/*
 * Runs an httplib server on a free loopback port in its own thread, serving one repository's files
 * from memory. The resolve route records each requested file name and answers a wrong repository
 * with 401 or a wrong revision with 404. Otherwise it stamps the commit header, then sends the
 * file, a 404 or, for weights files, a redirect to the /cdn/ route. Both routes deliver bytes
 * through send, which cuts off any file marked by truncate. mutex_ guards requests_ and
 * truncated_, which both the server thread and the test touch.
 */
#include "fake_hub.h"

#include <chrono>

namespace dravik::embeddings::testing {

FakeHub::FakeHub(std::string repo, std::string commit, std::map<std::string, std::string> files)
    : repo_(std::move(repo)), commit_(std::move(commit)), files_(std::move(files)) {
  // The /cdn/ route neither records the request nor checks the repository; send looks the name up
  // with at, which throws for a name that is not in files_.
  server_.Get(R"(/cdn/(.+))", [this](const httplib::Request& request, httplib::Response& response) {
    send(request.matches[1], response);
  });
  server_.Get(R"(/(.+)/resolve/([^/]+)/(.+))",
              [this](const httplib::Request& request, httplib::Response& response) {
                const std::string repo = request.matches[1];
                const std::string revision = request.matches[2];
                const std::string file = request.matches[3];
                {
                  std::lock_guard<std::mutex> lock(mutex_);
                  // The name is recorded before any check, so rejected repositories, revisions and
                  // missing files also appear in requests().
                  requests_.push_back(file);
                }
                if (repo != repo_) {
                  response.status = 401;
                  response.set_header("X-Error-Code", "RepoNotFound");
                  return;
                }
                // Both "main" and the exact commit resolve to the same files; any other revision
                // is refused.
                if (revision != "main" && revision != commit_) {
                  response.status = 404;
                  response.set_header("X-Error-Code", "RevisionNotFound");
                  return;
                }
                response.set_header("X-Repo-Commit", commit_);
                auto found = files_.find(file);
                if (found == files_.end()) {
                  response.status = 404;
                  response.set_header("X-Error-Code", "EntryNotFound");
                  response.set_content("Entry not found", "text/plain");
                } else if (file.ends_with(".safetensors") || file.ends_with(".bin")) {
                  response.set_redirect("/cdn/" + file);
                } else {
                  send(file, response);
                }
              });
  port_ = server_.bind_to_any_port("127.0.0.1");
  // The constructor polls is_running every millisecond, so it returns only once the server is
  // accepting connections.
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void FakeHub::send(const std::string& file, httplib::Response& response) {
  const std::string& body = files_.at(file);
  bool cut;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    cut = truncated_.count(file) > 0;
  }
  if (!cut) return response.set_content(body, "application/octet-stream");
  // The full length is announced but only half is written: for a 10-byte body the first call at
  // offset 0 writes 5 bytes, and the next call at offset 5 returns false and ends the response
  // short. A body of 0 or 1 byte stops at once.
  response.set_content_provider(body.size(), "application/octet-stream",
                                [body](size_t offset, size_t, httplib::DataSink& sink) {
                                  if (offset >= body.size() / 2) return false;  // drop the line
                                  sink.write(body.data(), body.size() / 2);
                                  return true;
                                });
}

FakeHub::~FakeHub() {
  // stop must come before join, because listen_after_bind keeps the thread busy until the server
  // is stopped.
  server_.stop();
  thread_.join();
}

std::string FakeHub::endpoint() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> FakeHub::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void FakeHub::truncate(const std::string& file) {
  std::lock_guard<std::mutex> lock(mutex_);
  truncated_.insert(file);
}

}  // namespace dravik::embeddings::testing
