/*
 * Hashes what other files can see of a TypeScript or TSX file. It parses the text, walks the
 * syntax tree with an explicit stack, and collects the byte ranges of bodies whose node also
 * carries a return type. It then hashes the text with each such range replaced by a fixed marker.
 * Other languages and stub paths hash whole, so any change to them changes the digest.
 */
#include "dravik/foreman/scip/typescript_surface.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "dravik/base/hash.h"
#include "dravik/symbols/stub_paths.h"
#include "dravik/syntax/languages.h"
#include "dravik/syntax/node_reads.h"

namespace dravik::foreman {
std::string typescript_surface_digest(syntax::ParserPool& pool, const std::string& path,
                                      std::string_view text) {
  const std::optional<std::string> language = syntax::language_for_path(path);
  if (!language || (*language != "typescript" && *language != "tsx") ||
      symbols::is_stub_path(path)) {
    return sha256_hex(text);
  }
  const syntax::Tree tree = pool.parse(*language, text);
  // The byte ranges of the bodies left out; a body left out is not entered.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> hidden;
  std::vector<TSNode> pending = {tree.root_node()};
  while (!pending.empty()) {
    const TSNode node = pending.back();
    pending.pop_back();
    const TSNode body = syntax::field(node, "body");
    // A body is left out only when the same node has a return_type field; a node with a body but
    // no return type keeps its body, and its children are walked like any other.
    const bool declared =
        !ts_node_is_null(body) && !ts_node_is_null(syntax::field(node, "return_type"));
    for (std::uint32_t i = 0; i < ts_node_child_count(node); ++i) {
      const TSNode child = ts_node_child(node, i);
      // The hidden body is never pushed, so no range nested inside it is recorded and the
      // collected ranges stay disjoint.
      if (declared && ts_node_eq(child, body)) {
        hidden.emplace_back(ts_node_start_byte(body), ts_node_end_byte(body));
      } else {
        pending.push_back(child);
      }
    }
  }
  // Stack order is not text order, and the hashing loop needs ranges in ascending start order with
  // each start at or after the previous end.
  std::sort(hidden.begin(), hidden.end());
  Sha256 digest;
  std::uint32_t at = 0;
  for (const auto& [start, end] : hidden) {
    digest.update(text.substr(at, start - at));
    // For "function f(): number { return 1 }" the hash covers "function f(): number " and this
    // six-byte marker (nulls included), so editing the body keeps the digest.
    digest.update(std::string_view("\0body\0", 6));
    at = end;
  }
  digest.update(text.substr(at));
  return digest.hex_digest();
}

}  // namespace dravik::foreman
