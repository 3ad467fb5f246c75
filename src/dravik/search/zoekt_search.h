// Text search over a running zoekt-webserver's JSON API (POST /api/search).
//
// The server is found by its base URL only; starting and adopting servers is
// ZoektLifecycle's job. Each call makes one request on a client of its own,
// so calls may overlap freely from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dravik/search/zoekt_unavailable.h"

namespace dravik::search {

// Asked of the server: the most files and line matches in one answer.
inline constexpr int MAX_DOC_DISPLAY = 50;
inline constexpr int MAX_MATCH_DISPLAY = 200;
// Longest line text kept, in code points; a longer one is cut and gets the
// suffix " …[truncated]".
inline constexpr size_t MAX_LINE_CHARS = 2000;

// One matching line.
struct ZoektHit {
  std::string repo;  // the repository name the shards were built under (the slug)
  std::string path;
  std::int64_t line_number = 0;  // 1-based; 0 when the server omitted it
  std::string line_text;
  std::string commit;  // the commit the shard holds the file at; "" when the server omitted it

  bool operator==(const ZoektHit&) const = default;
};

struct ZoektSearchResult {
  // In the answer's order: files as the server ranked them, lines in order.
  std::vector<ZoektHit> hits;
  // The server's totals ("MatchCount" and "FileCount" of its result), counted
  // before its display caps; when it sent none, the number of hits and of
  // distinct (repo, path) pairs among them.
  std::int64_t total_matches = 0;
  std::int64_t file_count = 0;

  bool operator==(const ZoektSearchResult&) const = default;
};

struct SearchOptions {
  double timeout_seconds = 5.0;
  // Keeps the placeholder lines of files zoekt holds without their text
  // (zoekt_placeholder.h), which are otherwise no hits and no part of the
  // totals.
  bool keep_placeholders = false;
};

// Sends `query` verbatim (zoekt's query language; "r:<slug> ..." scopes it)
// to `base_url` ("http://host:port", trailing slashes ignored).
// Throws ZoektUnavailableError "zoekt rejected the query: <detail>" for a
// 400 answer, "the query took longer than <timeout> s and was stopped — ..."
// when the answer does not come in time, and "zoekt-webserver request
// failed: <description>" for any other failure status or failed exchange
// (with the HttpError as cause in the last two).
// Throws ValueError when a 2xx answer is not JSON of the expected shape (a
// member of the wrong type included).
ZoektSearchResult search_zoekt(std::string_view base_url, const std::string& query,
                               const SearchOptions& options = {});

namespace detail {
// The display text of one base64-encoded line: decoded leniently (characters
// outside the alphabet skipped; non-ASCII or an unfinished group gives ""),
// its line end ("\n" or "\r\n") dropped, then UTF-8 with U+FFFD replacement,
// then capped at MAX_LINE_CHARS.
std::string decode_line(std::string_view raw_line);
}  // namespace detail

// The text a hit shows for a line of `bytes` (its line end dropped, as
// decode_line does after decoding).
std::string hit_line_text(std::string_view bytes);

}  // namespace dravik::search
