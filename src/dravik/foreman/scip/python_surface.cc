#include "dravik/foreman/scip/python_surface.h"

#include <cstdint>
#include <vector>

#include "dravik/base/hash.h"

namespace dravik::foreman {
namespace {

bool is_type(TSNode node, std::string_view type) {
  return !ts_node_is_null(node) && ts_node_type(node) == type;
}

TSNode field(TSNode node, std::string_view name) {
  return ts_node_child_by_field_name(node, name.data(), static_cast<std::uint32_t>(name.size()));
}

std::string_view text_of(std::string_view source, TSNode node) {
  return source.substr(ts_node_start_byte(node), ts_node_end_byte(node) - ts_node_start_byte(node));
}

// The name of the first parameter of a function (self of a method); empty
// when it has none.
std::string_view first_parameter(std::string_view source, TSNode function) {
  const TSNode parameters = field(function, "parameters");
  if (ts_node_is_null(parameters) || ts_node_named_child_count(parameters) == 0) return {};
  TSNode first = ts_node_named_child(parameters, 0);
  if (!is_type(first, "identifier")) first = ts_node_named_child(first, 0);
  return is_type(first, "identifier") ? text_of(source, first) : std::string_view{};
}

// Whether the body of `function` is left out of the surface.
bool body_is_hidden(std::string_view source, TSNode function) {
  if (!ts_node_is_null(field(function, "return_type"))) return true;
  const TSNode name = field(function, "name");
  return !ts_node_is_null(name) && text_of(source, name) == "__init__";
}

// The assignments in `body` (at any depth) to an attribute of `owner`.
std::vector<TSNode> attribute_assignments(std::string_view source, TSNode body,
                                          std::string_view owner) {
  std::vector<TSNode> found;
  if (owner.empty()) return found;
  std::vector<TSNode> pending = {body};
  while (!pending.empty()) {
    const TSNode node = pending.back();
    pending.pop_back();
    if (is_type(node, "assignment")) {
      const TSNode left = field(node, "left");
      const TSNode object = is_type(left, "attribute") ? field(left, "object") : TSNode{};
      if (is_type(object, "identifier") && text_of(source, object) == owner) {
        found.push_back(node);
        continue;
      }
    }
    for (std::uint32_t i = ts_node_named_child_count(node); i > 0; --i) {
      pending.push_back(ts_node_named_child(node, i - 1));
    }
  }
  return found;
}

}  // namespace

std::string python_surface_digest(syntax::ParserPool& pool, std::string_view text) {
  const syntax::Tree tree = pool.parse("python", text);
  Sha256 digest;
  // Nodes to write, and for a node already written the ")" closing it.
  struct Step {
    TSNode node;
    bool close = false;
  };
  std::vector<Step> pending = {{tree.root_node()}};
  while (!pending.empty()) {
    const Step step = pending.back();
    pending.pop_back();
    if (step.close) {
      digest.update(")");
      continue;
    }
    const TSNode node = step.node;
    if (is_type(node, "comment")) continue;
    const std::uint32_t children = ts_node_child_count(node);
    if (children == 0) {
      digest.update(" ");
      digest.update(text_of(text, node));
      continue;
    }
    digest.update("(");
    digest.update(ts_node_type(node));
    pending.push_back({node, true});
    const bool function = is_type(node, "function_definition");
    const bool hidden = function && body_is_hidden(text, node);
    const TSNode body = hidden ? field(node, "body") : TSNode{};
    for (std::uint32_t i = children; i > 0; --i) {
      const TSNode child = ts_node_child(node, i - 1);
      if (hidden && ts_node_eq(child, body)) {
        const std::vector<TSNode> kept =
            attribute_assignments(text, body, first_parameter(text, node));
        for (auto it = kept.rbegin(); it != kept.rend(); ++it) pending.push_back({*it});
        continue;
      }
      pending.push_back({child});
    }
  }
  return digest.hex_digest();
}

}  // namespace dravik::foreman
