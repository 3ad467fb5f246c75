#include "dravik/server/unsearched_files.h"

#include <algorithm>
#include <array>
#include <tuple>
#include <utility>

#include "dravik/base/text.h"
#include "dravik/search/phrase_escapes.h"
#include "dravik/search/zoekt_search.h"

namespace dravik::server {
namespace {

constexpr std::string_view kMarker = "NOT-INDEXED: ";
constexpr std::size_t kNamed = 5;

// zoekt's reasons, as its placeholder line words them, and ours.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kReasons = {{
    {"exceeds the maximum size limit", "over 2 MiB"},
    {"contains binary content", "binary"},
    {"contains too many trigrams", "too many distinct trigrams"},
}};

bool is_filter(std::string_view atom) {
  if (atom.starts_with('-')) atom.remove_prefix(1);
  for (std::string_view prefix : {"f:", "file:", "lang:"}) {
    if (atom.starts_with(prefix) && atom.size() > prefix.size()) return true;
  }
  return false;
}

}  // namespace

UnsearchedFiles unsearched_files(std::string_view zoekt_url, const std::optional<std::string>& repo,
                                 std::string_view query) {
  std::string asked = "case:yes \"" + std::string(kMarker) + "\"";
  for (const std::string& atom : text::split(query)) {
    if (is_filter(atom)) asked += " " + atom;
  }
  const search::ZoektSearchResult found =
      search::search_zoekt(zoekt_url, search::zoekt_query(repo, asked));
  UnsearchedFiles files;
  for (const search::ZoektHit& hit : found.hits) {
    if (hit.line_number != 1 || !hit.line_text.starts_with(kMarker)) continue;
    const std::string_view said = std::string_view(hit.line_text).substr(kMarker.size());
    for (const auto& [theirs, ours] : kReasons) {
      if (said == theirs) files.named.push_back({hit.repo, hit.path, std::string(ours)});
    }
  }
  std::sort(files.named.begin(), files.named.end(), [](const auto& a, const auto& b) {
    return std::tie(a.repo, a.path) < std::tie(b.repo, b.path);
  });
  // The server lists the first files only, and counts them all.
  files.total = std::max<std::int64_t>(found.file_count, std::ssize(files.named));
  if (files.named.empty()) files.total = 0;
  return files;
}

std::optional<std::string> unsearched_note(const UnsearchedFiles& files) {
  if (files.named.empty()) return std::nullopt;
  std::string named;
  std::size_t shown = 0;
  for (; shown < files.named.size() && shown < kNamed; ++shown) {
    const UnsearchedFile& file = files.named[shown];
    named += (shown ? ", " : "") + file.path + " (" + file.reason + ")";
  }
  if (files.total > static_cast<std::int64_t>(shown)) {
    named += " and " + std::to_string(files.total - static_cast<std::int64_t>(shown)) + " more";
  }
  const bool one = files.total == 1;
  return std::to_string(files.total) + (one ? " file is" : " files are") +
         " left out of text search, so what " + (one ? "it holds" : "they hold") +
         " is not found: " + named;
}

}  // namespace dravik::server
