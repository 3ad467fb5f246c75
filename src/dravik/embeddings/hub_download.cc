/*
 * Fetches one repository file from the hub into the local cache. The constructor fixes the
 * endpoint and decides whether plain HTTP is allowed. fetch builds a resolve URL and streams the
 * body through libcurl's callbacks into a fresh temporary file, collecting the served commit and
 * the hub error code from the headers. The file is renamed onto its destination only after a 200
 * answer and a successful flush, fsync and close. Each fetch uses its own curl handle and
 * Transfer, so the downloader holds no per-transfer state.
 */
#include "dravik/embeddings/hub_download.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "dravik/base/error.h"
#include "dravik/base/text.h"

namespace dravik::embeddings {
namespace {

namespace fs = std::filesystem;

const std::string DEFAULT_ENDPOINT = "https://huggingface.co";

struct CurlCloser {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

// Percent-encodes one path component. A null result from libcurl gives an empty string.
std::string escape(CURL* curl, const std::string& part) {
  char* escaped = curl_easy_escape(curl, part.c_str(), static_cast<int>(part.size()));
  std::string out = escaped ? escaped : "";
  curl_free(escaped);
  return out;
}

// Encodes each segment but keeps the slashes, so "a b/c.json" becomes "a%20b/c.json". On the last
// segment find returns npos, and substr takes the rest of the string.
std::string escape_path(CURL* curl, const std::string& path) {
  std::string out;
  size_t start = 0;
  for (;;) {
    size_t slash = path.find('/', start);
    out += escape(curl, path.substr(start, slash - start));
    if (slash == std::string::npos) return out;
    out += '/';
    start = slash + 1;
  }
}

// Uses decimal megabytes: 1500000 bytes prints as "1.5 MB".
std::string megabytes(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
  return text;
}

// What one transfer collects through libcurl's callbacks.
struct Transfer {
  std::FILE* out = nullptr;
  std::string label;  // "<repo> <file>" for the progress line
  bool live_progress = false;
  std::chrono::steady_clock::time_point last_report;
  bool reported = false;
  std::string commit;
  std::string error_code;
};

// libcurl calls this once for each header line of every response, redirects included. A status
// line clears error_code, so only the final response's code survives. Returning less than the full
// size would abort the transfer.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::string line(data, size * count);
  if (line.starts_with("HTTP/")) transfer->error_code.clear();
  size_t colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = text::lower(line.substr(0, colon));
    std::string value = text::strip(line.substr(colon + 1));
    if (name == "x-repo-commit" && !value.empty()) transfer->commit = value;
    if (name == "x-error-code") transfer->error_code = value;
  }
  return size * count;
}

// fwrite counts items, so multiplying by size gives bytes. A short write makes libcurl stop with a
// write error.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  return std::fwrite(data, size, count, transfer->out) * size;
}

// Updates at most every 500 ms, only on a terminal, and not while the size is unknown (total 0).
// The carriage return rewrites the same line, and the trailing spaces cover a longer previous
// line.
int on_progress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(user);
  auto time = std::chrono::steady_clock::now();
  if (!transfer->live_progress || total <= 0 ||
      time - transfer->last_report < std::chrono::milliseconds(500)) {
    return 0;
  }
  transfer->last_report = time;
  transfer->reported = true;
  std::fprintf(stderr, "\rsemantic: downloading %s: %s of %s   ", transfer->label.c_str(),
               megabytes(static_cast<double>(now)).c_str(),
               megabytes(static_cast<double>(total)).c_str());
  return 0;
}

void global_init() {
  static std::once_flag once;
  // curl_global_init is not thread-safe, so it runs once per process.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

HubDownloader::HubDownloader() {
  const char* configured = std::getenv("HF_ENDPOINT");
  endpoint_ = configured && *configured ? configured : DEFAULT_ENDPOINT;
  while (endpoint_.ends_with("/")) endpoint_.pop_back();
  if (endpoint_.starts_with("https://")) return;
  for (const char* host : {"http://127.0.0.1", "http://localhost", "http://[::1]"}) {
    std::string rest = endpoint_.substr(std::min(endpoint_.size(), std::string(host).size()));
    if (endpoint_.starts_with(host) && (rest.empty() || rest[0] == ':' || rest[0] == '/')) {
      loopback_http_ = true;
      return;
    }
  }
  throw ValueError(
      "HF_ENDPOINT must be an https:// URL (plain http only on the loopback "
      "interface), got '" +
      endpoint_ + "'");
}

std::optional<HubDownloader::Fetched> HubDownloader::fetch(const std::string& repo_id,
                                                           const std::string& revision,
                                                           const std::string& file,
                                                           const fs::path& destination) const {
  global_init();
  std::unique_ptr<CURL, CurlCloser> curl(curl_easy_init());
  if (!curl) throw RuntimeError("cannot start a download: libcurl failed to initialise");
  const std::string url = endpoint_ + "/" + escape_path(curl.get(), repo_id) + "/resolve/" +
                          escape(curl.get(), revision) + "/" + escape_path(curl.get(), file);

  fs::create_directories(destination.parent_path());
  // mkostemp replaces the XXXXXX. Staying in the destination's folder keeps the final rename
  // within one filesystem.
  std::string temp = destination.string() + ".incomplete-XXXXXX";
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) throw os_error(errno, "cannot create a file beside " + destination.string());
  ::fchmod(fd, 0644);  // a cache file like any other, not a private temporary
  Transfer transfer;
  transfer.out = ::fdopen(fd, "wb");
  transfer.label = repo_id + " " + file;
  transfer.live_progress = ::isatty(STDERR_FILENO);
  auto discard = [&] {
    if (transfer.out) std::fclose(transfer.out);
    transfer.out = nullptr;
    ::unlink(temp.c_str());
  };
  // The descriptor has no stream that owns it, so it is closed directly.
  if (!transfer.out) {
    ::close(fd);
    discard();
    throw os_error(errno, "cannot write " + temp);
  }
  if (!transfer.live_progress)
    std::fprintf(stderr, "semantic: downloading %s\n", transfer.label.c_str());

  // This also applies to redirects, so a redirect can never fall back to plain HTTP unless the
  // endpoint is on loopback.
  const char* protocols = loopback_http_ ? "http,https" : "https";
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "dravik");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);  // give up after a minute without data
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
  // The transfer-info callback runs only while progress is enabled.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  CURLcode result = curl_easy_perform(c);
  if (transfer.reported) std::fputc('\n', stderr);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // The file is flushed and synced before any status check, so an accepted file is on disk before
  // the rename.
  bool written = std::fflush(transfer.out) == 0 && ::fsync(fd) == 0;

  if (result != CURLE_OK) {
    discard();
    throw RuntimeError("cannot download " + url + ": " + curl_easy_strerror(result));
  }
  // A 404 with no error code, or with EntryNotFound, means the file is absent. A 404 with any
  // other code falls through and throws below.
  if (status == 404 && (transfer.error_code.empty() || transfer.error_code == "EntryNotFound")) {
    discard();
    return std::nullopt;
  }
  if (status != 200) {
    discard();
    std::string reason = transfer.error_code.empty() ? "" : " " + transfer.error_code;
    std::string hint = status == 401 || status == 403
                           ? " (the repository may not exist, or be private or gated)"
                           : "";
    throw RuntimeError("cannot download " + url + ": HTTP " + std::to_string(status) + reason +
                       hint);
  }
  // fclose is checked as well. out is cleared first so that discard does not close the stream a
  // second time.
  if (!written || std::fclose(transfer.out) != 0) {
    transfer.out = nullptr;
    discard();
    throw RuntimeError("cannot write " + destination.string());
  }
  transfer.out = nullptr;
  std::error_code ec;
  fs::rename(temp, destination, ec);
  if (ec) {
    ::unlink(temp.c_str());
    throw os_error(ec.value(), "cannot move the download into " + destination.string());
  }
  // commit is empty if no response carried X-Repo-Commit.
  return Fetched{transfer.commit};
}

}  // namespace dravik::embeddings
