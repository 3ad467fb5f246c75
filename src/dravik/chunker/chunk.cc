/*
 * Hashes file bytes and assembles Chunk records, filling each chunk's content_hash from its
 * content.
 */
#include "dravik/chunker/chunk.h"

#include <utility>

#include "dravik/base/hash.h"

namespace dravik::chunker {

std::string hash_file(std::string_view data) { return sha256_hex(data); }

namespace detail {

Chunk make_chunk(std::string_view rel_path, std::string_view language, std::string_view file_hash,
                 std::string content, int start_line, int end_line,
                 std::optional<std::string> symbol, std::optional<std::string> parent) {
  Chunk chunk;
  chunk.file_path = rel_path;
  chunk.start_line = start_line;
  chunk.end_line = end_line;
  // Hashed before the move below, as a moved-from string no longer holds the text.
  chunk.content_hash = sha256_hex(content);
  chunk.content = std::move(content);
  chunk.symbol_name = std::move(symbol);
  chunk.file_hash = file_hash;
  chunk.language = language;
  chunk.parent_name = std::move(parent);
  return chunk;
}

}  // namespace detail
}  // namespace dravik::chunker
