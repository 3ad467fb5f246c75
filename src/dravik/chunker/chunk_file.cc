/*
 * Turns one file's text into headed chunks. chunk_file repairs invalid UTF-8, builds the line
 * index and, for a language the syntax layer parses, builds an outline from a reused or fresh
 * parse tree. cut_along_outline then cuts the lines, merge_small folds small neighbouring cuts
 * together, and apply_headers puts the file and class context before each body. merged_name
 * decides which name, parent and head flag a merged chunk keeps.
 */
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

// Of two chunks merged, the one whose name and parent the whole takes: the
// definition, unless the other holds the head of the function around it
// (a closure joined to the first lines of its function); a class's head
// leaves its name to its method, whose parent it stays.
const Chunk& merged_name(const CutChunk& prev, const CutChunk& next) {
  // When next is not a definition, prev's name is kept, whether prev is a definition or neither
  // one is.
  if (!next.definition) return prev.chunk;
  // Here next is a definition, so prev is not. A prev that holds a head keeps its name unless next
  // is its member, such as a method after its class head.
  if (prev.head && next.chunk.parent_name != prev.chunk.symbol_name) return prev.chunk;
  return next.chunk;
}

}  // namespace

std::vector<Chunk> merge_small(const std::vector<CutChunk>& chunks, const SourceLines& lines) {
  std::vector<CutChunk> merged;
  merged.reserve(chunks.size());
  for (const CutChunk& next : chunks) {
    if (!merged.empty()) {
      CutChunk& prev = merged.back();
      const int prev_tokens = tokens(prev.chunk.content);
      const int next_tokens = tokens(next.chunk.content);
      // For example, 30 and 200 tokens merge (30 < 48, 230 <= 256). 100 and 170 do not, since
      // neither is small. 40 and 220 do not, since 260 > 256.
      if (prev.level == next.level && !(prev.definition && next.definition) &&
          (prev_tokens < SMALL_TOKENS || next_tokens < SMALL_TOKENS) &&
          prev_tokens + next_tokens <= MIN_TOKENS) {
        const Chunk& named = merged_name(prev, next);
        std::string body = prev.chunk.content + "\n";
        if (prev.chunk.end_line + 1 < next.chunk.start_line) {
          body += lines.join(prev.chunk.end_line + 1, next.chunk.start_line - 1) + "\n";
        }
        // prev may already be a merge, so runs of small chunks keep growing into one; tokens are
        // measured again on each pass.
        prev.chunk = make_chunk(next.chunk.file_path, next.chunk.language, next.chunk.file_hash,
                                body + next.chunk.content, prev.chunk.start_line,
                                next.chunk.end_line, named.symbol_name, named.parent_name);
        // This compares addresses to see which chunk merged_name picked, and the head flag follows
        // that chunk.
        prev.head = &named == &prev.chunk ? prev.head : next.head;
        // Once either part is a definition, the merge counts as one, so it never merges with
        // another definition later.
        prev.definition = prev.definition || next.definition;
        continue;
      }
    }
    merged.push_back(next);
  }
  std::vector<Chunk> result;
  result.reserve(merged.size());
  // level, definition and head only serve merging and are dropped here.
  for (CutChunk& cut : merged) result.push_back(std::move(cut.chunk));
  return result;
}

std::string chunk_header(std::string_view rel_path, const Chunk& chunk) {
  std::string header = "# file: " + std::string(rel_path);
  // Both a missing and an empty parent give a header with only the file line.
  if (chunk.parent_name && !chunk.parent_name->empty())
    header += "\n# in class: " + *chunk.parent_name;
  return header;
}

std::vector<Chunk> apply_headers(const std::vector<Chunk>& chunks, std::string_view rel_path) {
  std::vector<Chunk> headed;
  headed.reserve(chunks.size());
  for (const Chunk& chunk : chunks) {
    // The line range stays that of the body, even though the content now starts with the header.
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
  // A copy is made only for invalid input; valid source is viewed as it is.
  if (!text::is_valid_utf8(source)) decoded = text::decode_utf8_replace(source);
  const std::string_view raw = decoded ? std::string_view(*decoded) : source;
  const detail::SourceLines lines(raw);

  detail::Outline outline;
  // Other languages keep an empty outline, so the whole file is windowed.
  if (cut_along_definitions(language)) {
    std::optional<syntax::Tree> parsed;
    const syntax::Tree* tree = options.tree;
    // A caller's tree is reused only when its bytes equal raw byte for byte, which fails whenever
    // the source was decoded.
    if (!tree || options.tree_bytes != raw) {
      std::optional<syntax::ParserPool> own_pool;
      syntax::ParserPool& pool = options.pool ? *options.pool : own_pool.emplace();
      // The tree is kept in parsed, declared outside this block, so it outlives own_pool.
      tree = &parsed.emplace(pool.parse(language, raw));
    }
    outline = detail::outline(language, *tree, raw, lines);
  }
  const std::vector<detail::CutChunk> cut =
      detail::cut_along_outline(outline, lines, rel_path, language, file_hash);
  // Merging runs before headers, so its token counts measure bodies only.
  return detail::apply_headers(detail::merge_small(cut, lines), rel_path);
}

}  // namespace dravik::chunker
