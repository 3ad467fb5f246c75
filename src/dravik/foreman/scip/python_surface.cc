#include "dravik/foreman/scip/python_surface.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "dravik/syntax/node_reads.h"

namespace dravik::foreman {
namespace {

using syntax::field;
using syntax::is_type;
using syntax::text_of;

// The name of the first parameter of a function (self of a method); empty
// when it has none.
std::string_view first_parameter(std::string_view source, TSNode function) {
  const TSNode parameters = field(function, "parameters");
  if (ts_node_is_null(parameters) || ts_node_named_child_count(parameters) == 0) return {};
  TSNode first = ts_node_named_child(parameters, 0);
  if (!is_type(first, "identifier")) first = ts_node_named_child(first, 0);
  return is_type(first, "identifier") ? text_of(source, first) : std::string_view{};
}

// The annotated assignments to attributes of its first parameter that the
// body of `function` declares, when the surface leaves the body out;
// nullopt when the body is surface.
std::optional<std::vector<TSNode>> hidden_body_declarations(std::string_view source,
                                                            TSNode function) {
  const TSNode name = field(function, "name");
  if (ts_node_is_null(field(function, "return_type")) &&
      (ts_node_is_null(name) || text_of(source, name) != "__init__")) {
    return std::nullopt;
  }
  const std::string_view owner = first_parameter(source, function);
  std::vector<TSNode> declared;
  std::vector<TSNode> pending = {field(function, "body")};
  while (!pending.empty()) {
    const TSNode node = pending.back();
    pending.pop_back();
    if (ts_node_is_null(node)) continue;
    if (is_type(node, "assignment")) {
      const TSNode left = field(node, "left");
      const TSNode object = is_type(left, "attribute") ? field(left, "object") : TSNode{};
      if (!owner.empty() && is_type(object, "identifier") && text_of(source, object) == owner) {
        if (ts_node_is_null(field(node, "type"))) return std::nullopt;
        declared.push_back(node);
        continue;
      }
    }
    for (std::uint32_t i = ts_node_named_child_count(node); i > 0; --i) {
      pending.push_back(ts_node_named_child(node, i - 1));
    }
  }
  return declared;
}

// Calls `hidden` for each body the surface leaves out, with the
// declarations kept of it.
template <typename Hidden>
void for_each_hidden_body(std::string_view text, TSNode root, Hidden hidden) {
  std::vector<TSNode> pending = {root};
  while (!pending.empty()) {
    const TSNode node = pending.back();
    pending.pop_back();
    std::optional<std::vector<TSNode>> declared;
    if (is_type(node, "function_definition")) declared = hidden_body_declarations(text, node);
    const TSNode body = declared ? field(node, "body") : TSNode{};
    for (std::uint32_t i = ts_node_child_count(node); i > 0; --i) {
      const TSNode child = ts_node_child(node, i - 1);
      if (declared && ts_node_eq(child, body)) {
        hidden(body, *declared);
      } else {
        pending.push_back(child);
      }
    }
  }
}

}  // namespace

std::string python_stand_in(syntax::ParserPool& pool, std::string_view text) {
  const syntax::Tree tree = pool.parse("python", text);
  // The bodies left out, by where they start, with their replacements.
  struct Cut {
    std::uint32_t start;
    std::uint32_t end;
    std::string replacement;
  };
  std::vector<Cut> cuts;
  for_each_hidden_body(
      text, tree.root_node(), [&](TSNode body, const std::vector<TSNode>& declared) {
        std::string replacement = "...";
        for (const TSNode declaration : declared) {
          replacement += "; ";
          replacement += text_of(text, field(declaration, "left"));
          replacement += ": ";
          replacement += text_of(text, field(declaration, "type"));
        }
        // A body whose node takes in the line's end keeps it.
        if (text_of(text, body).ends_with('\n')) replacement += '\n';
        cuts.push_back({ts_node_start_byte(body), ts_node_end_byte(body), std::move(replacement)});
      });
  std::sort(cuts.begin(), cuts.end(), [](const Cut& a, const Cut& b) { return a.start < b.start; });
  std::string out;
  std::uint32_t at = 0;
  for (const Cut& cut : cuts) {
    out += text.substr(at, cut.start - at);
    out += cut.replacement;
    at = cut.end;
  }
  out += text.substr(at);
  return out;
}

}  // namespace dravik::foreman
