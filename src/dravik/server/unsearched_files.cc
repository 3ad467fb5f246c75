/*
 * Finds the files the text index holds without their text by asking zoekt for the one-line
 * placeholder it keeps in their place, narrowed by the query's file and language filters. The same
 * files, or those the index build recorded, then become a note that names the first few and gives
 * the total. unsearched_note is shared by both paths, so a live search and a recorded list read
 * alike.
 */
#include "dravik/server/unsearched_files.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "dravik/base/named_list.h"
#include "dravik/base/text.h"
#include "dravik/foreman/zoekt/shard_metadata.h"
#include "dravik/foreman/zoekt/text_search_skips.h"
#include "dravik/search/phrase_escapes.h"
#include "dravik/search/zoekt_placeholder.h"
#include "dravik/search/zoekt_search.h"

namespace dravik::server {
namespace {

// How many labels text::first_and_more names before it folds the rest into the total.
constexpr std::size_t kNamed = 5;

// One leading "-" is stripped so a negated filter still counts, and a prefix with nothing after it
// does not count. So "-lang:go" and "f:src/" are filters, while "file:" and "Foo" are not.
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
  // Only filter atoms are carried over, because other terms would have to match the file's real
  // text, which the placeholder lacks. For example, the query "lang:go Foo" asks for the marker
  // phrase plus " lang:go".
  std::string asked = "case:yes \"" + std::string(search::ZOEKT_SKIP_MARKER) + "\"";
  for (const std::string& atom : text::split(query)) {
    if (is_filter(atom)) asked += " " + atom;
  }
  // Placeholder lines are asked to be kept, since here they are the hits wanted.
  const search::ZoektSearchResult found = search::search_zoekt(
      zoekt_url, search::zoekt_query(repo, asked), {.keep_placeholders = true});
  UnsearchedFiles files;
  for (const search::ZoektHit& hit : found.hits) {
    // The placeholder is a file's first line, so a hit on any other line is ordinary text that
    // happens to contain the marker.
    if (hit.line_number != 1) continue;
    // Lines that yield no reason are dropped, not listed with an empty one.
    if (auto reason = search::zoekt_skip_reason(hit.line_text)) {
      files.named.push_back({hit.repo, hit.path, std::move(*reason)});
    }
  }
  // Text files first: no one expects to search a binary one.
  std::sort(files.named.begin(), files.named.end(), [](const auto& a, const auto& b) {
    // false sorts before true, so text files come first, then files are ordered by repo and path.
    // std::cref compares the strings without copying them.
    return std::make_tuple(a.reason == "binary", std::cref(a.repo), std::cref(a.path)) <
           std::make_tuple(b.reason == "binary", std::cref(b.repo), std::cref(b.path));
  });
  // The server lists the first files only, and counts them all.
  files.total = std::max<std::int64_t>(found.file_count, std::ssize(files.named));
  // A file_count from hits that held no placeholder must not produce a note with nothing named, so
  // no named file means a total of 0.
  if (files.named.empty()) files.total = 0;
  return files;
}

void add_recorded_unsearched_files(const std::string& slug, const config::Root& root,
                                   Json& answer) {
  // With no recorded skips, or a count of zero, the answer is left untouched.
  const std::optional<foreman::TextSearchSkips> skips = foreman::live_text_search_skips(slug, root);
  if (!skips || skips->count == 0) return;
  // The total is the recorded count, while named holds only the first files the record keeps.
  UnsearchedFiles files{{}, skips->count};
  Json listed = Json::array();
  for (const foreman::ZoektSkippedDocument& file : skips->first) {
    files.named.push_back({slug, file.path, file.reason});
    listed.push_back({{"path", file.path}, {"reason", file.reason}});
  }
  answer["unsearchedFiles"] = std::move(listed);
  answer["unsearchedNote"] = *unsearched_note(files);
}

std::optional<std::string> unsearched_note(const UnsearchedFiles& files) {
  if (files.named.empty()) return std::nullopt;
  std::vector<std::string> labels;
  for (const UnsearchedFile& file : files.named) {
    // Each label reads "path (reason)", for example "big.json (over 2 MiB)".
    labels.push_back(file.path + " (" + file.reason + ")");
  }
  const std::string named =
      text::first_and_more(labels, kNamed, static_cast<std::size_t>(files.total));
  // Singular and plural follow the total, not the number named. A total of 1 gives "1 file is left
  // out of text search, so what it holds is not found: …".
  const bool one = files.total == 1;
  return std::to_string(files.total) + (one ? " file is" : " files are") +
         " left out of text search, so what " + (one ? "it holds" : "they hold") +
         " is not found: " + named;
}

}  // namespace dravik::server
