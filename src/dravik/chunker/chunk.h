// The Chunk record: one piece of a source file as it is stored and embedded.
//
// Chunks are immutable values made only by the chunker (make_chunk), compared
// field by field. `content` is the context header, a blank line and the body;
// `start_line`/`end_line` number the body's lines in the file (1-based,
// inclusive) and never count header lines; `content_hash` is always the
// SHA-256 of the final `content`.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dravik::chunker {

struct Chunk {
  std::string file_path;  // relative to the repository root, "/"-separated
  int start_line = 0;
  int end_line = 0;
  std::string content;
  std::optional<std::string> symbol_name;
  std::string content_hash;  // lower-case hex SHA-256 of `content`
  std::string file_hash;     // as the caller passed it, same in every chunk of a file
  std::string language;
  std::optional<std::string> parent_name;  // enclosing class of a split class member

  bool operator==(const Chunk&) const = default;
};

// The lower-case hex SHA-256 of a file's raw bytes: the file hash callers
// pass to the chunker.
std::string hash_file(std::string_view data);

namespace detail {

// The only constructor of chunks: fills `content_hash` from `content`.
Chunk make_chunk(std::string_view rel_path, std::string_view language, std::string_view file_hash,
                 std::string content, int start_line, int end_line,
                 std::optional<std::string> symbol,
                 std::optional<std::string> parent = std::nullopt);

}  // namespace detail
}  // namespace dravik::chunker
