// The files text search holds without their text. zoekt leaves out the
// text of a file over its size limit (2 MiB), of a binary one (a NUL byte)
// and of one with too many distinct trigrams, and keeps in its place one
// line that says why ("NOT-INDEXED: <reason>"): asking the server for those
// lines finds them, so that no hits never reads as "not there" for a text
// the index could not see. Stateless; thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dravik::server {

struct UnsearchedFile {
  std::string repo;
  std::string path;
  std::string reason;  // "over 2 MiB", "binary" or "too many distinct trigrams"

  bool operator==(const UnsearchedFile&) const = default;
};

struct UnsearchedFiles {
  std::vector<UnsearchedFile> named;  // by path; at most what one answer of the server lists
  std::int64_t total = 0;             // all of them
};

// The files of `repo` (every repository when nullopt) whose text the server
// at `zoekt_url` left out, among those the filter atoms of `query` (f:,
// file:, lang: and their negations) admit. Throws as search::search_zoekt()
// does.
UnsearchedFiles unsearched_files(std::string_view zoekt_url, const std::optional<std::string>& repo,
                                 std::string_view query);

// "<n> file(s) ... left out of text search, so what they hold is not
// found: <path> (<reason>), ..." naming the first few; nullopt for none.
std::optional<std::string> unsearched_note(const UnsearchedFiles& files);

}  // namespace dravik::server
