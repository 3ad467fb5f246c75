#include "dravik/syntax/walk.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>

#include "dravik/syntax/rules.h"
#include "dravik/syntax/syntax_id.h"

namespace dravik::syntax {
namespace detail {
namespace {

// Node types a C++ "template_declaration" may wrap.
constexpr std::string_view CPP_TEMPLATE_INNER[] = {
    "class_specifier",  "function_definition", "declaration",   "alias_declaration",
    "struct_specifier", "union_specifier",     "enum_specifier"};

// The wrapper node type of `language` and the field holding the wrapped
// declaration; empty views when the language has no such wrapper.
std::pair<std::string_view, std::string_view> unwrap_field(std::string_view language) {
  if (language == "python") return {"decorated_definition", "definition"};
  if (language == "javascript" || language == "typescript" || language == "tsx") {
    return {"export_statement", "declaration"};
  }
  return {};
}

using ByteRange = std::pair<uint32_t, uint32_t>;

std::optional<ByteRange> merge(const std::optional<ByteRange>& a,
                               const std::optional<ByteRange>& b) {
  if (!a) return b;
  if (!b) return a;
  return ByteRange{std::min(a->first, b->first), std::max(a->second, b->second)};
}

// The qualification in effect for a frame's children.
struct Scope {
  std::string qual_prefix;  // empty, or ends with its separator
  std::optional<std::string> parent_id;
};

// One sibling-iteration context. Its children are the slice [begin, end) of
// the walk's node buffer, which frames use as a stack: a frame's children lie
// above those of every frame below it and are dropped when it is popped.
struct Frame {
  std::size_t begin;
  std::size_t end;
  std::size_t index;
  std::size_t scope;  // index into the walk's scopes; changed by headers
  std::optional<ByteRange> extension;
};

class Walk {
 public:
  Walk(std::string_view language, Rule rule, std::string_view source, std::string_view file_path,
       std::string_view file_hash)
      : language_(language),
        rule_(rule),
        source_(source),
        file_path_(file_path),
        ids_(file_path, file_hash) {}

  std::vector<SyntaxSymbol> run(TSNode root) {
    cursor_ = ts_tree_cursor_new(root);
    scopes_.push_back(Scope{});
    nodes_.push_back(root);
    stack_.push_back(Frame{0, 1, 0, 0, std::nullopt});
    while (!stack_.empty()) {
      Frame& frame = stack_.back();
      if (frame.index == frame.end - frame.begin) {
        nodes_.resize(frame.begin);
        stack_.pop_back();
        continue;
      }
      const TSNode child = nodes_[frame.begin + frame.index];
      ++frame.index;
      visit(child);
    }
    ts_tree_cursor_delete(&cursor_);
    return std::move(symbols_);
  }

 private:
  void visit(TSNode child) {
    TSNode node = child;
    ByteRange outer{ts_node_start_byte(child), ts_node_end_byte(child)};
    bool unwrapped = false;
    for (TSNode inner = unwrap(language_, node); !ts_node_is_null(inner);
         inner = unwrap(language_, node)) {
      node = inner;
      outer = {std::min(outer.first, ts_node_start_byte(inner)),
               std::max(outer.second, ts_node_end_byte(inner))};
      unwrapped = true;
    }
    const std::size_t scope = stack_.back().scope;
    const std::optional<ByteRange> extension =
        merge(stack_.back().extension, unwrapped ? std::optional<ByteRange>(outer) : std::nullopt);

    std::optional<RuleOutcome> outcome = rule_ != nullptr ? rule_(node, source_) : std::nullopt;
    if (!outcome || outcome->candidates.empty()) {
      std::size_t child_scope = scope;
      if (outcome && !outcome->qualifier_extension.empty()) {
        child_scope = add_scope(scopes_[scope].qual_prefix + outcome->qualifier_extension,
                                scopes_[scope].parent_id);
      }
      push_children(node, child_scope, extension);
      return;
    }

    const Candidate& candidate = outcome->candidates.front();
    const Span selection = node_span(candidate.identifier);
    std::string id = ids_(selection, symbols::to_string(candidate.kind));
    // A second declaration with an id already emitted (same name node, same
    // kind) would collide wherever ids are keys: the first one stands for
    // both, and the later node is walked as one that declares nothing.
    if (!seen_ids_.insert(id).second) {
      push_children(node, scope, extension);
      return;
    }
    std::string name = text(source_, candidate.identifier);
    std::string qualified_name = scopes_[scope].qual_prefix + candidate.qualifier_prefix + name;
    Span declaration = node_span(node);
    if (extension) {
      declaration.start_byte = std::min<std::int64_t>(declaration.start_byte, extension->first);
      declaration.end_byte = std::max<std::int64_t>(declaration.end_byte, extension->second);
    }
    symbols_.push_back(SyntaxSymbol{id, std::string(file_path_), std::move(name), qualified_name,
                                    candidate.kind, scopes_[scope].parent_id, declaration,
                                    selection});
    const std::size_t declared_scope = add_scope(qualified_name + ".", std::move(id));
    if (outcome->is_header) {
      stack_.back().scope = declared_scope;
    } else {
      push_children(node, declared_scope, std::nullopt);
    }
  }

  std::size_t add_scope(std::string qual_prefix, std::optional<std::string> parent_id) {
    scopes_.push_back(Scope{std::move(qual_prefix), std::move(parent_id)});
    return scopes_.size() - 1;
  }

  // Copies the children of `node` that have children of their own into a
  // new frame on top of the stack. A leaf declares nothing: every name a
  // rule accepts is a child of the declaring node (or deeper), and a leaf
  // has none, so leaving leaves out changes no symbol and no scope.
  void push_children(TSNode node, std::size_t scope, std::optional<ByteRange> extension) {
    if (ts_node_child_count(node) == 0) return;  // nothing to visit
    const std::size_t begin = nodes_.size();
    ts_tree_cursor_reset(&cursor_, node);
    if (ts_tree_cursor_goto_first_child(&cursor_)) {
      do {
        const TSNode child = ts_tree_cursor_current_node(&cursor_);
        if (ts_node_child_count(child) != 0) nodes_.push_back(child);
      } while (ts_tree_cursor_goto_next_sibling(&cursor_));
    }
    if (nodes_.size() == begin) return;
    stack_.push_back(Frame{begin, nodes_.size(), 0, scope, extension});
  }

  const std::string_view language_;
  const Rule rule_;
  const std::string_view source_;
  const std::string_view file_path_;
  const FileSyntaxIds ids_;

  TSTreeCursor cursor_{};
  std::vector<TSNode> nodes_;
  std::vector<Frame> stack_;
  std::vector<Scope> scopes_;
  std::vector<SyntaxSymbol> symbols_;
  std::unordered_set<std::string> seen_ids_;
};

}  // namespace

Span node_span(TSNode node) {
  const TSPoint start = ts_node_start_point(node);
  const TSPoint end = ts_node_end_point(node);
  return Span{ts_node_start_byte(node),
              ts_node_end_byte(node),
              start.row,
              start.column,
              end.row,
              end.column};
}

TSNode unwrap(std::string_view language, TSNode node) {
  const auto [wrapper, wrapped_field] = unwrap_field(language);
  const std::string_view type = node_type(node);
  if (!wrapper.empty() && type == wrapper) return field(node, wrapped_field);
  if (language == "cpp" && type == "template_declaration") {
    return child_of_type(node, CPP_TEMPLATE_INNER);
  }
  return TSNode{};
}

std::vector<SyntaxSymbol> walk_declarations(std::string_view language, Rule rule, TSNode root,
                                            std::string_view source, std::string_view file_path,
                                            std::string_view file_hash) {
  return Walk(language, rule, source, file_path, file_hash).run(root);
}

}  // namespace detail

std::vector<SyntaxSymbol> walk_declarations(std::string_view language, TSNode root,
                                            std::string_view source, std::string_view file_path,
                                            std::string_view file_hash) {
  return detail::walk_declarations(language, detail::rule_for(language), root, source, file_path,
                                   file_hash);
}

}  // namespace dravik::syntax
