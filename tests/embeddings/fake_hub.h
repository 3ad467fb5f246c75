// A model hub on the loopback interface for download tests: serves the files
// of one repository at one commit under /<repo>/resolve/<revision>/<file>,
// answering as the public hub does (X-Repo-Commit, X-Error-Code, weights
// files redirected to a separate path), and counts what was asked of it.
#pragma once

#include <httplib.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace dravik::embeddings::testing {

class FakeHub {
 public:
  // `files` maps a path inside the repository to its bytes.
  FakeHub(std::string repo, std::string commit, std::map<std::string, std::string> files);
  ~FakeHub();
  FakeHub(const FakeHub&) = delete;
  FakeHub& operator=(const FakeHub&) = delete;

  std::string endpoint() const;  // http://127.0.0.1:<port>
  // Paths of files requested so far (also the ones that were missing).
  std::vector<std::string> requests() const;
  // Makes the server drop the connection halfway through `file`.
  void truncate(const std::string& file);

 private:
  void send(const std::string& file, httplib::Response& response);

  std::string repo_, commit_;
  std::map<std::string, std::string> files_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::set<std::string> truncated_;
};

}  // namespace dravik::embeddings::testing
