// The files text search holds without their text. zoekt leaves out the
// text of a file over its size limit (2 MiB), of a binary one (a NUL byte)
// and of one with too many distinct trigrams, and keeps in its place one
// line that says why ("NOT-INDEXED: <reason>"): asking the server for those
// lines finds them, so that no hits never reads as "not there" for a text
// the index could not see. The run that builds the index records them too,
// for answers that need no query. Stateless; thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dravik/base/json.h"
#include "dravik/config/config.h"

namespace dravik::server {

struct UnsearchedFile {
  std::string repo;
  std::string path;
  std::string reason;  // "over 2 MiB", "binary" or "too many distinct trigrams"

  bool operator==(const UnsearchedFile&) const = default;
};

struct UnsearchedFiles {
  // Text files before binary ones, each by path; at most what one answer of
  // the server lists.
  std::vector<UnsearchedFile> named;
  std::int64_t total = 0;  // all of them
};

// The files of `repo` (every repository when nullopt) whose text the server
// at `zoekt_url` left out, among those the filter atoms of `query` (f:,
// file:, lang: and their negations) admit. Throws as search::search_zoekt()
// does.
UnsearchedFiles unsearched_files(std::string_view zoekt_url, const std::optional<std::string>& repo,
                                 std::string_view query);

// Adds "unsearchedFiles" (the first files, each {path, reason}) and
// "unsearchedNote" (unsearched_note()) to `answer` when the live text index
// of `slug` holds files without their text, as the run that built it
// recorded them (foreman/zoekt/text_search_skips.h); nothing otherwise.
// Asks no server.
void add_recorded_unsearched_files(const std::string& slug, const config::Root& root, Json& answer);

// "<n> file(s) ... left out of text search, so what they hold is not
// found: <path> (<reason>), ..." naming the first few; nullopt for none.
std::optional<std::string> unsearched_note(const UnsearchedFiles& files);

}  // namespace dravik::server
