/*
 * Decides whether a repository file is built output by three tests in turn, stopping at the first
 * that holds: a minified name, a dist or build folder of a package with recorded sources, and
 * JavaScript-family contents that read as bundled. BuiltOutput caches each path's verdict and each
 * package's answer in maps, so one object asks once per file and once per package. The detail
 * functions hold the string tests, apart from file reading.
 */
#include "dravik/server/built_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "dravik/declbase/tables.h"
#include "dravik/server/repo_path.h"
#include "dravik/server/tree_file.h"
#include "dravik/syntax/languages.h"

namespace dravik::server {
namespace {

// How much of a file's start and end is read.
constexpr std::size_t kHeadBytes = 4096;
constexpr std::size_t kTailBytes = 512;
// Longer lines than this are a minifier's.
constexpr std::size_t kLongestWrittenLine = 1000;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// True when `text` holds a version such as "1.7" or "v2.0.1".
bool holds_version(std::string_view text) {
  // The loop starts at 1 and stops before the last character so both neighbours of a dot exist;
  // "v2.0.1" matches at "2.0", while "v2." does not.
  for (std::size_t i = 1; i + 1 < text.size(); ++i) {
    if (text[i] == '.' && is_digit(text[i - 1]) && is_digit(text[i + 1])) return true;
  }
  return false;
}

// The last line of `text` that holds more than white space.
std::string_view last_written_line(std::string_view text) {
  // Trailing newlines and blanks go first, so a source-map comment followed by empty lines still
  // counts as the last line.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                           text.back() == '\t')) {
    text.remove_suffix(1);
  }
  const std::size_t newline = text.rfind('\n');
  return newline == std::string_view::npos ? text : text.substr(newline + 1);
}

bool is_javascript_family(const std::string& path) {
  const std::optional<std::string> language = syntax::language_for_path(path);
  return language == "javascript" || language == "typescript" || language == "tsx";
}

}  // namespace

namespace detail {

bool minified_name(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view stem = name.substr(0, dot);
  return stem.ends_with(".min") || stem.ends_with("-min");
}

bool reads_as_built(std::string_view head, std::string_view tail) {
  const std::string_view first = head.substr(0, head.find('\n'));
  if (first.starts_with("/*!") && first.find("*/") != std::string_view::npos &&
      holds_version(first)) {
    return true;
  }
  // When the head holds no further newline, end becomes the head's size, so a line cut off at the
  // head's end is measured by its part inside the head.
  for (std::size_t start = 0; start < head.size();) {
    const std::size_t end = std::min(head.find('\n', start), head.size());
    if (end - start > kLongestWrittenLine) return true;
    start = end + 1;
  }
  const std::string_view last = last_written_line(tail);
  return last.starts_with("//# sourceMappingURL=") || last.starts_with("//@ sourceMappingURL=") ||
         last.starts_with("/*# sourceMappingURL=");
}

}  // namespace detail

BuiltOutput::BuiltOutput(const RepoSnapshot& snapshot, sqlite::Database& db)
    : snapshot_(snapshot), db_(db) {}

bool BuiltOutput::contains(const std::string& path) {
  auto [at, added] = files_.try_emplace(path, false);
  if (added) {
    // A path without a slash gives npos, and npos + 1 wraps to 0, so the name is then the whole
    // path.
    const std::string_view name = std::string_view(path).substr(path.rfind('/') + 1);
    at->second = detail::minified_name(name) || in_built_folder(path) || reads_as_built(path);
  }
  return at->second;
}

bool BuiltOutput::in_built_folder(const std::string& path) {
  if (!snapshot_.has_syntax) return false;
  for (std::size_t start = 0, slash; (slash = path.find('/', start)) != std::string::npos;
       start = slash + 1) {
    const std::string_view folder = std::string_view(path).substr(start, slash - start);
    if (folder != "dist" && folder != "build") continue;
    const std::string package = path.substr(0, start);  // "" or "pkg/"
    auto [known, added] = packages_with_sources_.try_emplace(package, false);
    if (added) {
      known->second =
          declbase::records_source_below(db_, package, {package + "dist/", package + "build/"});
    }
    // Every dist or build folder along the path is tried: "a/dist/b/build/x.js" asks about
    // packages "a/" and "a/dist/b/".
    if (known->second) return true;
  }
  return false;
}

bool BuiltOutput::reads_as_built(const std::string& path) const {
  // Files outside the JavaScript family are never judged by their contents.
  if (!is_javascript_family(path)) return false;
  const ConfinedPath confined = confine_to_repo(snapshot_.repo.path, path);
  if (confined.verdict != PathVerdict::inside) return false;
  const Fd file = open_regular_below(confined.root, confined.relative);
  struct stat info {};
  if (!file.is_open() || ::fstat(file.get(), &info) != 0) return false;
  auto read_at = [&](off_t from, std::size_t size) {
    std::string bytes(size, '\0');
    const ssize_t n = ::pread(file.get(), bytes.data(), size, from);
    bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return bytes;
  };
  const off_t size = info.st_size;
  const std::string head = read_at(0, static_cast<std::size_t>(std::min<off_t>(size, kHeadBytes)));
  // A file of at most 4 KB is read once and serves as both head and tail.
  std::string tail = head;
  if (size > static_cast<off_t>(kHeadBytes)) {
    // The tail never starts before the head's end: for a 4,200-byte file it is bytes 4096 to 4200,
    // not the last 512.
    const off_t from = std::max<off_t>(kHeadBytes, size - kTailBytes);
    tail = read_at(from, static_cast<std::size_t>(size - from));
  }
  return detail::reads_as_built(head, tail);
}

}  // namespace dravik::server
