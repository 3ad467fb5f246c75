#include "dravik/chunker/chunk_file.h"

#include <optional>

#include "dravik/base/text.h"
#include "dravik/chunker/languages.h"
#include "dravik/chunker/limits.h"
#include "dravik/chunker/nodes.h"
#include "dravik/chunker/split.h"
#include "dravik/chunker/windows.h"
#include "dravik/syntax/slice_text.h"

namespace dravik::chunker {
namespace detail {
namespace {

bool is_nonempty(const std::optional<std::string>& name) { return name && !name->empty(); }

std::vector<Chunk> definition_chunks(const std::vector<TSNode>& definitions, std::string_view raw,
                                     std::string_view rel_path, std::string_view language,
                                     std::string_view file_hash) {
  std::vector<Chunk> chunks;
  const auto append = [&chunks](std::vector<Chunk> more) {
    for (Chunk& chunk : more) chunks.push_back(std::move(chunk));
  };
  for (TSNode node : definitions) {
    std::string text = syntax::slice_text(raw, ts_node_start_byte(node), ts_node_end_byte(node));
    if (text.empty()) continue;
    const TSNode target = decorated_target(node);
    const bool oversized = tokens(text) > EFFECTIVE_MAX_TOKENS;
    if (oversized && CLASS_NODE_TYPES().count(node_type(target))) {
      append(split_class(target, raw, rel_path, language, file_hash));
    } else if (oversized) {
      append(split_oversized_def(node, raw, text, rel_path, language, file_hash));
    } else {
      chunks.push_back(make_chunk(rel_path, language, file_hash, std::move(text), start_line(node),
                                  end_line(node), node_name(node, raw)));
    }
  }
  return chunks;
}

}  // namespace

std::vector<Chunk> merge_small(const std::vector<Chunk>& chunks) {
  std::vector<Chunk> merged;
  merged.reserve(chunks.size());
  for (const Chunk& chunk : chunks) {
    if (!merged.empty()) {
      Chunk& prev = merged.back();
      const int prev_tokens = tokens(prev.content);
      if (prev_tokens < MIN_TOKENS && prev.end_line < chunk.start_line &&
          prev.parent_name == chunk.parent_name &&
          prev_tokens + tokens(chunk.content) <= EFFECTIVE_MAX_TOKENS) {
        std::optional<std::string> symbol =
            is_nonempty(prev.symbol_name) ? prev.symbol_name : chunk.symbol_name;
        prev = make_chunk(chunk.file_path, chunk.language, chunk.file_hash,
                          prev.content + "\n\n" + chunk.content, prev.start_line, chunk.end_line,
                          std::move(symbol), prev.parent_name);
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

  const auto rules = detail::DEF_NODE_TYPES().find(language);
  if (rules == detail::DEF_NODE_TYPES().end()) {
    return detail::apply_headers(detail::fixed_windows(rel_path, language, file_hash, raw),
                                 rel_path);
  }

  std::optional<syntax::Tree> parsed;
  const syntax::Tree* tree = options.tree;
  if (!tree || options.tree_bytes != raw) {
    std::optional<syntax::ParserPool> own_pool;
    syntax::ParserPool& pool = options.pool ? *options.pool : own_pool.emplace();
    tree = &parsed.emplace(pool.parse(language, raw));
  }

  std::vector<TSNode> definitions;
  const TSNode root = tree->root_node();
  const uint32_t count = ts_node_child_count(root);
  for (uint32_t i = 0; i < count; ++i) {
    const TSNode child = ts_node_child(root, i);
    if (rules->second.count(detail::node_type(child))) definitions.push_back(child);
  }
  if (definitions.empty()) {
    return detail::apply_headers(detail::fixed_windows(rel_path, language, file_hash, raw),
                                 rel_path);
  }
  return detail::apply_headers(detail::merge_small(detail::definition_chunks(
                                   definitions, raw, rel_path, language, file_hash)),
                               rel_path);
}

}  // namespace dravik::chunker
