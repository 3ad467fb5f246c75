#include "dravik/chunker/chunk_file.h"

#include <optional>

#include "dravik/base/text.h"
#include "dravik/chunker/cut.h"
#include "dravik/chunker/languages.h"
#include "dravik/chunker/limits.h"
#include "dravik/chunker/outline.h"

namespace dravik::chunker {
namespace detail {
namespace {

bool is_nonempty(const std::optional<std::string>& name) { return name && !name->empty(); }

}  // namespace

std::vector<Chunk> merge_small(const std::vector<Chunk>& chunks, const SourceLines& lines) {
  std::vector<Chunk> merged;
  merged.reserve(chunks.size());
  for (const Chunk& chunk : chunks) {
    if (!merged.empty()) {
      Chunk& prev = merged.back();
      const int prev_tokens = tokens(prev.content);
      const int next_tokens = tokens(chunk.content);
      if (prev.parent_name == chunk.parent_name &&
          (prev_tokens < SMALL_TOKENS || next_tokens < SMALL_TOKENS) &&
          prev_tokens + next_tokens <= MIN_TOKENS) {
        const bool named_by_next = is_nonempty(chunk.symbol_name) &&
                                   (next_tokens > prev_tokens || !is_nonempty(prev.symbol_name));
        std::optional<std::string> symbol = named_by_next ? chunk.symbol_name : prev.symbol_name;
        std::string body = prev.content + "\n";
        if (prev.end_line + 1 < chunk.start_line) {
          body += lines.join(prev.end_line + 1, chunk.start_line - 1) + "\n";
        }
        prev = make_chunk(chunk.file_path, chunk.language, chunk.file_hash, body + chunk.content,
                          prev.start_line, chunk.end_line, std::move(symbol), prev.parent_name);
        continue;
      }
    }
    merged.push_back(chunk);
  }
  return merged;
}

std::string chunk_header(std::string_view rel_path, const Chunk& chunk) {
  std::string header = "# file: " + std::string(rel_path);
  if (is_nonempty(chunk.parent_name)) header += "\n# in class: " + *chunk.parent_name;
  return header;
}

std::vector<Chunk> apply_headers(const std::vector<Chunk>& chunks, std::string_view rel_path) {
  std::vector<Chunk> headed;
  headed.reserve(chunks.size());
  for (const Chunk& chunk : chunks) {
    headed.push_back(make_chunk(rel_path, chunk.language, chunk.file_hash,
                                chunk_header(rel_path, chunk) + "\n\n" + chunk.content,
                                chunk.start_line, chunk.end_line, chunk.symbol_name,
                                chunk.parent_name));
  }
  return headed;
}

}  // namespace detail

std::vector<Chunk> chunk_file(std::string_view rel_path, std::string_view source,
                              std::string_view file_hash, std::string_view language,
                              const ChunkFileOptions& options) {
  std::optional<std::string> decoded;
  if (!text::is_valid_utf8(source)) decoded = text::decode_utf8_replace(source);
  const std::string_view raw = decoded ? std::string_view(*decoded) : source;
  const detail::SourceLines lines(raw);

  detail::Outline outline;
  if (cut_along_definitions(language)) {
    std::optional<syntax::Tree> parsed;
    const syntax::Tree* tree = options.tree;
    if (!tree || options.tree_bytes != raw) {
      std::optional<syntax::ParserPool> own_pool;
      syntax::ParserPool& pool = options.pool ? *options.pool : own_pool.emplace();
      tree = &parsed.emplace(pool.parse(language, raw));
    }
    outline = detail::outline(language, *tree, raw, lines);
  }
  const std::vector<Chunk> cut =
      detail::cut_along_outline(outline, lines, rel_path, language, file_hash);
  return detail::apply_headers(detail::merge_small(cut, lines), rel_path);
}

}  // namespace dravik::chunker
