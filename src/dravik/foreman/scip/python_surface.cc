#include "dravik/foreman/scip/python_surface.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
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

// Calls `leaf` for each token and `open`/`close` around each inner node of
// the surface, in order; `hidden` for each body left out, with the
// declarations kept of it, in place of its nodes.
template <typename Leaf, typename Open, typename Close, typename Hidden>
void walk_surface(std::string_view text, TSNode root, Leaf leaf, Open open, Close close,
                  Hidden hidden) {
  struct Step {
    TSNode node;
    bool close = false;
  };
  std::vector<Step> pending = {{root}};
  while (!pending.empty()) {
    const Step step = pending.back();
    pending.pop_back();
    const TSNode node = step.node;
    if (step.close) {
      close(node);
      continue;
    }
    if (is_type(node, "comment")) continue;
    const std::uint32_t children = ts_node_child_count(node);
    if (children == 0) {
      leaf(node);
      continue;
    }
    open(node);
    pending.push_back({node, true});
    std::optional<std::vector<TSNode>> declared;
    if (is_type(node, "function_definition")) declared = hidden_body_declarations(text, node);
    const TSNode body = declared ? field(node, "body") : TSNode{};
    for (std::uint32_t i = children; i > 0; --i) {
      const TSNode child = ts_node_child(node, i - 1);
      if (declared && ts_node_eq(child, body)) {
        hidden(body, *declared);
        continue;
      }
      pending.push_back({child});
    }
  }
}

// The SHA-256 of the surface of `node` of `text` (see the header).
std::string surface_digest_of(std::string_view text, TSNode node) {
  Sha256 digest;
  walk_surface(
      text, node,
      [&](TSNode leaf) {
        digest.update(" ");
        digest.update(text_of(text, leaf));
      },
      [&](TSNode inner) {
        digest.update("(");
        digest.update(ts_node_type(inner));
      },
      [&](TSNode) { digest.update(")"); },
      [&](TSNode, const std::vector<TSNode>& declared) {
        digest.update("(hidden");
        for (const TSNode declaration : declared) {
          digest.update(" ");
          digest.update(text_of(text, declaration));
        }
        digest.update(")");
      });
  return digest.hex_digest();
}

}  // namespace

std::set<std::string> python_words(std::string_view text) {
  std::set<std::string> words;
  auto is_word_char = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
  };
  for (std::size_t i = 0; i < text.size();) {
    if (!is_word_char(text[i])) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < text.size() && is_word_char(text[i])) ++i;
    if (!std::isdigit(static_cast<unsigned char>(text[start]))) {
      words.emplace(text.substr(start, i - start));
    }
  }
  return words;
}

std::vector<PythonDeclaration> python_declarations(syntax::ParserPool& pool,
                                                   std::string_view text) {
  const syntax::Tree tree = pool.parse("python", text);
  const TSNode module = tree.root_node();
  std::vector<PythonDeclaration> declarations;
  for (std::uint32_t i = 0; i < ts_node_named_child_count(module); ++i) {
    const TSNode statement = ts_node_named_child(module, i);
    if (is_type(statement, "comment")) continue;
    PythonDeclaration& declaration = declarations.emplace_back();
    declaration.surface = surface_digest_of(text, statement);
    walk_surface(
        text, statement,
        [&](TSNode leaf) {
          const std::set<std::string> words = python_words(text_of(text, leaf));
          declaration.words.insert(words.begin(), words.end());
        },
        [](TSNode) {}, [](TSNode) {}, [](TSNode, const std::vector<TSNode>&) {});
    // The names bound: not inside functions and classes, whose own names
    // are bound; on the left of assignments and loops; by imports.
    std::vector<TSNode> pending = {statement};
    while (!pending.empty()) {
      const TSNode node = pending.back();
      pending.pop_back();
      if (is_type(node, "function_definition") || is_type(node, "class_definition")) {
        const TSNode name = field(node, "name");
        if (!ts_node_is_null(name)) declaration.names.emplace(text_of(text, name));
        continue;
      }
      if (is_type(node, "lambda") || is_type(node, "attribute") || is_type(node, "subscript")) {
        continue;
      }
      if (is_type(node, "aliased_import")) {
        declaration.names.emplace(text_of(text, field(node, "alias")));
        continue;
      }
      if (is_type(node, "dotted_name") && is_type(ts_node_parent(node), "import_statement")) {
        const std::string_view dotted = text_of(text, node);
        declaration.names.emplace(dotted.substr(0, dotted.find('.')));
        continue;
      }
      if (is_type(node, "identifier")) {
        const TSNode parent = ts_node_parent(node);
        const bool bound =
            (is_type(parent, "assignment") || is_type(parent, "augmented_assignment") ||
             is_type(parent, "for_statement") || is_type(parent, "named_expression")) &&
            ts_node_eq(node, field(parent, is_type(parent, "named_expression") ? "name" : "left"));
        const bool in_pattern = is_type(parent, "pattern_list") ||
                                is_type(parent, "tuple_pattern") || is_type(parent, "list_pattern");
        if (bound || in_pattern) declaration.names.emplace(text_of(text, node));
        continue;
      }
      if (is_type(node, "dotted_name") && is_type(ts_node_parent(node), "import_from_statement") &&
          !ts_node_eq(node, field(ts_node_parent(node), "module_name"))) {
        const std::string_view dotted = text_of(text, node);
        declaration.names.emplace(dotted.substr(dotted.rfind('.') + 1));
        continue;
      }
      for (std::uint32_t c = 0; c < ts_node_named_child_count(node); ++c) {
        pending.push_back(ts_node_named_child(node, c));
      }
    }
  }
  return declarations;
}

std::string python_surface_digest(syntax::ParserPool& pool, std::string_view text) {
  const syntax::Tree tree = pool.parse("python", text);
  return surface_digest_of(text, tree.root_node());
}

std::string python_stand_in(syntax::ParserPool& pool, std::string_view text) {
  const syntax::Tree tree = pool.parse("python", text);
  // The bodies left out, by where they start, with their replacements.
  struct Cut {
    std::uint32_t start;
    std::uint32_t end;
    std::string replacement;
  };
  std::vector<Cut> cuts;
  walk_surface(
      text, tree.root_node(), [](TSNode) {}, [](TSNode) {}, [](TSNode) {},
      [&](TSNode body, const std::vector<TSNode>& declared) {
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
