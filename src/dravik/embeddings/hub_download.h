// Downloads single files of a model repository from the Hugging Face hub
// ($HF_ENDPOINT, default https://huggingface.co) with libcurl.
//
// Only HTTPS is spoken, redirects included; plain HTTP is accepted only for
// an endpoint on the loopback interface (a local mirror or a test server).
// A file is written to a temporary name beside its destination and renamed
// into place once complete, so a destination never holds a partial file.
// While a file downloads, a progress line goes to standard error.
//
// Thread safety: a HubDownloader is used by one thread at a time.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace dravik::embeddings {

class HubDownloader {
 public:
  // Reads HF_ENDPOINT. Throws ValueError for an endpoint that is not an
  // https:// URL (or an http:// URL of a loopback host).
  HubDownloader();

  const std::string& endpoint() const { return endpoint_; }

  struct Fetched {
    std::string commit;  // the commit the hub served the file from
  };

  // Downloads `file` (a path inside the repository) of `repo_id` at
  // `revision` to `destination`, creating its folder. Returns nullopt when
  // the repository has no such file at that revision. Throws RuntimeError for
  // every other failure (network, HTTP status, an unknown repository or
  // revision), leaving no file behind.
  std::optional<Fetched> fetch(const std::string& repo_id, const std::string& revision,
                               const std::string& file,
                               const std::filesystem::path& destination) const;

 private:
  std::string endpoint_;
  bool loopback_http_ = false;
};

}  // namespace dravik::embeddings
