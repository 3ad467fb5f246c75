// The parts of a zoekt-webserver /api/search answer that the search client
// uses, read in one streaming pass over the JSON text.
//
// An answer at the display caps is about 64 KB, mostly members the client
// never looks at (scores, fragments, offsets, checksums); reading it without
// building the whole document halves the client's share of a search. Pure;
// thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dravik::search::detail {

struct AnswerLine {
  std::int64_t number = 0;  // "LineNumber"; 0 when missing or null
  std::string base64;       // "Line"; "" when missing or null
};

struct AnswerFile {
  std::string repo;               // "Repository"; "" when missing or null
  std::string path;               // "FileName"; "" when missing or null
  std::string version;            // "Version" (the commit); "" when missing or null
  std::vector<AnswerLine> lines;  // "LineMatches" in order; empty when missing or null
};

struct SearchAnswer {
  std::vector<AnswerFile> files;  // "Result"."Files" in order
  // zoekt embeds its statistics in the result: "Result"."MatchCount" and
  // "Result"."FileCount", when present and not null.
  std::optional<std::int64_t> match_count;
  std::optional<std::int64_t> file_count;
};

// Reads `body`. A missing or null "Result" or "Files" reads as no files.
// Throws ValueError when `body` is not JSON, is not an object, or holds one
// of the members above with another type (a number with a fraction is
// truncated).
SearchAnswer read_search_answer(std::string_view body);

}  // namespace dravik::search::detail
