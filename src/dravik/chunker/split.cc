/*
 * Turns an oversized function or class into chunks. split_oversized_def windows the definition's
 * text directly. split_class gathers the definitions found by walking the class and passes each
 * one to append_node_chunks. That helper keeps a node as one chunk when its token count fits
 * EFFECTIVE_MAX_TOKENS and windows it otherwise. A class with no such definition goes through the
 * same helper as a whole.
 */
#include "dravik/chunker/split.h"

#include "dravik/chunker/languages.h"
#include "dravik/chunker/limits.h"
#include "dravik/chunker/nodes.h"
#include "dravik/chunker/windows.h"
#include "dravik/syntax/slice_text.h"

namespace dravik::chunker::detail {
namespace {

// One chunk of the node's text when it fits the budget, else its windows.
void append_node_chunks(std::vector<Chunk>& out, TSNode node, std::string text,
                        std::string_view rel_path, std::string_view language,
                        std::string_view file_hash, const std::optional<std::string>& symbol,
                        const std::optional<std::string>& parent_if_windowed,
                        const std::optional<std::string>& parent_if_whole) {
  // Over budget: each window becomes its own chunk, numbered from the node's start line.
  if (tokens(text) > EFFECTIVE_MAX_TOKENS) {
    for (Chunk& chunk : windowed_chunks(text, start_line(node), rel_path, language, file_hash,
                                        symbol, parent_if_windowed)) {
      out.push_back(std::move(chunk));
    }
    return;
  }
  out.push_back(make_chunk(rel_path, language, file_hash, std::move(text), start_line(node),
                           end_line(node), symbol, parent_if_whole));
}

// The definition inside a decorated definition stands in no chunk of its
// own: the decorated node is the definition, decorators included.
bool wrapped_by_decorators(TSNode node) {
  // The root node has a null parent, which counts as undecorated.
  const TSNode parent = ts_node_parent(node);
  return !ts_node_is_null(parent) && node_type(parent) == "decorated_definition";
}

}  // namespace

std::vector<Chunk> split_oversized_def(TSNode node, std::string_view raw, std::string_view text,
                                       std::string_view rel_path, std::string_view language,
                                       std::string_view file_hash) {
  return windowed_chunks(text, start_line(node), rel_path, language, file_hash,
                         node_name(node, raw), std::nullopt);
}

std::vector<Chunk> split_class(TSNode node, std::string_view raw, std::string_view rel_path,
                               std::string_view language, std::string_view file_hash) {
  const NodeTypes& def_types = DEF_NODE_TYPES().at(std::string(language));
  const std::optional<std::string> class_name = node_name(node, raw);

  std::vector<TSNode> methods;
  for (TSNode descendant : walk(node)) {
    // A definition directly under a decorated_definition is skipped, so it never becomes a chunk
    // apart from its decorators.
    if (!def_types.count(node_type(descendant)) || wrapped_by_decorators(descendant)) continue;
    // Definitions whose (decorated) target is a class type are left out, the class itself and
    // nested classes alike; the walk still reaches the definitions inside them.
    if (!CLASS_NODE_TYPES().count(node_type(decorated_target(descendant)))) {
      methods.push_back(descendant);
    }
  }

  std::vector<Chunk> chunks;
  if (methods.empty()) {
    std::string text = syntax::slice_text(raw, ts_node_start_byte(node), ts_node_end_byte(node));
    // A class with empty text yields no chunks.
    if (text.empty()) return chunks;
    // The class name is the symbol; the windows name the class as their parent, while a whole
    // chunk has none.
    append_node_chunks(chunks, node, std::move(text), rel_path, language, file_hash, class_name,
                       class_name, std::nullopt);
    return chunks;
  }
  for (TSNode method : methods) {
    std::string text =
        syntax::slice_text(raw, ts_node_start_byte(method), ts_node_end_byte(method));
    if (text.empty()) continue;
    // Each method chunk names the method as its symbol and the class as its parent, whether whole
    // or windowed.
    append_node_chunks(chunks, method, std::move(text), rel_path, language, file_hash,
                       node_name(method, raw), class_name, class_name);
  }
  return chunks;
}

}  // namespace dravik::chunker::detail
