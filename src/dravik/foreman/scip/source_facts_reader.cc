#include "dravik/foreman/scip/source_facts_reader.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string_view>
#include <vector>

#include "dravik/syntax/extract.h"
#include "dravik/syntax/languages.h"
#include "dravik/syntax/node_reads.h"

namespace dravik::foreman {
namespace {

using syntax::field;
using syntax::is_type;

using unpacker::PropertyFunction;
using unpacker::TextRange;

// The node types of an import statement, by language.
const std::set<std::string_view>& import_node_types(const std::string& language) {
  static const std::set<std::string_view> python = {"import_statement", "import_from_statement",
                                                    "future_import_statement"};
  static const std::set<std::string_view> ecmascript = {"import_statement"};
  static const std::set<std::string_view> none;
  if (language == "python") return python;
  if (language == "typescript" || language == "tsx" || language == "javascript") {
    return ecmascript;
  }
  return none;
}

TextRange range_of(TSNode node) {
  const TSPoint start = ts_node_start_point(node);
  const TSPoint end = ts_node_end_point(node);
  return {static_cast<std::int32_t>(start.row), static_cast<std::int32_t>(start.column),
          static_cast<std::int32_t>(end.row), static_cast<std::int32_t>(end.column)};
}

// The named children of `node`, in order.
std::vector<TSNode> named_children(TSNode node) {
  std::vector<TSNode> children;
  for (std::uint32_t i = 0; i < ts_node_named_child_count(node); ++i) {
    children.push_back(ts_node_named_child(node, i));
  }
  return children;
}

TextRange range_of(const syntax::Span& span) {
  return {static_cast<std::int32_t>(span.start_line),
          static_cast<std::int32_t>(span.start_character), static_cast<std::int32_t>(span.end_line),
          static_cast<std::int32_t>(span.end_character)};
}

// The bytes of the file at `file`; nullopt when it cannot be read.
std::optional<std::string> file_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

// True when `text` breaks a line with a "\r" alone, which the indexers count
// as a line break and the parse tree does not: their lines would not match.
bool has_lone_carriage_return(const std::string& text) {
  for (std::size_t at = text.find('\r'); at != std::string::npos; at = text.find('\r', at + 1)) {
    if (at + 1 == text.size() || text[at + 1] != '\n') return true;
  }
  return false;
}

// True for a Python name of ASCII letters, digits and underscores.
bool is_identifier(std::string_view text) {
  return !text.empty() && !(text[0] >= '0' && text[0] <= '9') &&
         std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '_';
         });
}

// Calls `visit` on `root` and the named nodes below it, depth first in
// document order with an explicit stack; below a node for which `visit`
// returns false nothing is visited.
template <class Visit>
void walk(TSNode root, Visit visit) {
  std::vector<TSNode> pending{root};
  while (!pending.empty()) {
    const TSNode node = pending.back();
    pending.pop_back();
    if (!visit(node)) continue;
    const std::vector<TSNode> children = named_children(node);
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
}

// Gathers the facts of one Python parse.
class PythonFacts {
 public:
  explicit PythonFacts(unpacker::SourceFacts& facts) : facts_(facts) {}

  // Takes the facts of `node` itself; false when what lies below it holds
  // none.
  bool operator()(TSNode node) {
    const std::string_view type = ts_node_type(node);
    if (import_node_types("python").contains(type)) {
      facts_.import_statements.push_back(range_of(node));
      if (type == "import_from_statement") {
        from_import(node);
      } else {
        for (TSNode name : named_children(node)) alias(name);
      }
      return false;
    }
    if (type == "call") {
      called(field(node, "function"));
    } else if (type == "decorator") {
      // `@name` and `@a.name` apply the name; `@name(...)` is a call.
      if (ts_node_named_child_count(node) > 0) called(ts_node_named_child(node, 0));
    } else if (type == "attribute") {
      attribute_path(node);
    } else if (type == "assignment" || type == "augmented_assignment") {
      const TSNode left = field(node, "left");
      const TSNode right = field(node, "right");
      if (is_type(left, "identifier") && text(left) == "__all__" && !ts_node_is_null(right)) {
        facts_.export_lists.push_back(range_of(right));
        listed_names(right);
      }
    } else if (type == "class_definition" || type == "function_definition") {
      const TSNode name = field(node, "name");
      if (!ts_node_is_null(name)) facts_.declared_names.push_back(range_of(name));
    } else if (type == "decorated_definition") {
      property_function(node);
    } else if (type == "module" || type == "block") {
      overloads_in(node);
      if (type == "module") top_level_in(node);
    }
    return true;
  }

  // f of `f`, m of `a.m`: the name a call or decorator applies.
  void called(TSNode function) {
    if (is_type(function, "identifier")) facts_.called_names.push_back(range_of(function));
    if (is_type(function, "attribute")) {
      facts_.called_names.push_back(range_of(field(function, "attribute")));
    }
  }

  std::string text(TSNode node) const {
    return facts_.text.substr(ts_node_start_byte(node),
                              ts_node_end_byte(node) - ts_node_start_byte(node));
  }

  // The names of `a.b.c` when `node` is the whole of it.
  void attribute_path(TSNode node) {
    const TSNode parent = ts_node_parent(node);
    if (is_type(parent, "attribute") && ts_node_eq(field(parent, "object"), node)) return;
    std::vector<TextRange> names;
    for (; is_type(node, "attribute"); node = field(node, "object")) {
      names.push_back(range_of(field(node, "attribute")));
    }
    if (!is_type(node, "identifier")) return;
    names.push_back(range_of(node));
    facts_.attribute_paths.emplace_back(names.rbegin(), names.rend());
  }

  // The strings of an `__all__` value (`[...]`, `(...)`, `[...] + [...]`)
  // that hold a plain name: the name and its range inside the quotes.
  void listed_names(TSNode value) {
    walk(value, [&](TSNode node) {
      if (!is_type(node, "string")) return true;
      const std::vector<TSNode> parts = named_children(node);
      if (parts.size() == 3 && is_type(parts[1], "string_content")) {
        const std::string name = text(parts[1]);
        if (is_identifier(name)) facts_.listed_names.push_back({name, range_of(parts[1])});
      }
      return false;
    });
  }

  // `import a as b` and `from m import a as b` bind b.
  void alias(TSNode name) {
    if (is_type(name, "aliased_import")) facts_.import_aliases.insert(text(field(name, "alias")));
  }

  void from_import(TSNode node) {
    const TSNode module = field(node, "module_name");
    if (ts_node_is_null(module)) return;
    const std::string module_text = text(module);
    for (TSNode child : named_children(node)) {
      if (ts_node_eq(child, module)) continue;
      if (is_type(child, "wildcard_import")) {
        facts_.star_imports.push_back(module_text);
      } else if (is_type(child, "dotted_name")) {
        facts_.imported_names.push_back({module_text, text(child), text(child)});
      } else if (is_type(child, "aliased_import")) {
        alias(child);
        facts_.imported_names.push_back(
            {module_text, text(field(child, "name")), text(field(child, "alias"))});
        facts_.aliased_imports.push_back(
            {range_of(field(child, "name")), range_of(field(child, "alias"))});
      }
    }
  }

  // `decorated` when it defines a property's getter, setter or deleter.
  void property_function(TSNode decorated) {
    const TSNode function = field(decorated, "definition");
    if (!is_type(function, "function_definition")) return;
    PropertyFunction found{range_of(field(function, "name")), {}};
    bool is_property = false;
    for (TSNode decorator : named_children(decorated)) {
      if (!is_type(decorator, "decorator") || ts_node_named_child_count(decorator) == 0) continue;
      found.decorators.push_back(range_of(decorator));
      const TSNode expression = ts_node_named_child(decorator, 0);
      const std::string name = is_type(expression, "identifier") ? text(expression)
                               : is_type(expression, "attribute")
                                   ? text(field(expression, "attribute"))
                                   : "";
      is_property = is_property || name == "property" || name == "cached_property" ||
                    (is_type(expression, "attribute") &&
                     (name == "setter" || name == "getter" || name == "deleter"));
    }
    if (is_property) facts_.properties.push_back(std::move(found));
  }

  // True when `decorated` carries @overload (or @<module>.overload).
  bool is_overload(TSNode decorated) const {
    for (TSNode decorator : named_children(decorated)) {
      if (!is_type(decorator, "decorator") || ts_node_named_child_count(decorator) == 0) continue;
      const TSNode expression = ts_node_named_child(decorator, 0);
      if ((is_type(expression, "identifier") && text(expression) == "overload") ||
          (is_type(expression, "attribute") &&
           text(field(expression, "attribute")) == "overload")) {
        return true;
      }
    }
    return false;
  }

  // The functions of one block declared by @overload signatures and then
  // defined: each implementation takes the signatures of its name seen
  // since the previous implementation.
  void overloads_in(TSNode block) {
    std::map<std::string, std::vector<TextRange>> signatures;
    for (TSNode statement : named_children(block)) {
      const bool decorated = is_type(statement, "decorated_definition");
      const TSNode function = decorated ? field(statement, "definition") : statement;
      if (!is_type(function, "function_definition")) continue;
      const TSNode name = field(function, "name");
      if (ts_node_is_null(name)) continue;
      std::vector<TextRange>& declared = signatures[text(name)];
      if (decorated && is_overload(statement)) {
        declared.push_back(range_of(name));
      } else if (!declared.empty()) {
        facts_.overloads.push_back({std::move(declared), range_of(name), range_of(statement)});
        declared.clear();
      }
    }
  }

  // The classes and functions the statements of `module` define.
  void top_level_in(TSNode module) {
    for (TSNode statement : named_children(module)) {
      const TSNode definition =
          is_type(statement, "decorated_definition") ? field(statement, "definition") : statement;
      const bool is_class = is_type(definition, "class_definition");
      if (!is_class && !is_type(definition, "function_definition")) continue;
      const TSNode name = field(definition, "name");
      if (ts_node_is_null(name)) continue;
      unpacker::TopLevelDefinition defined{range_of(name), range_of(statement), is_class};
      const TSNode bases = field(definition, "superclasses");
      for (TSNode base : ts_node_is_null(bases) ? std::vector<TSNode>{} : named_children(bases)) {
        if (is_type(base, "attribute")) base = field(base, "attribute");
        if (is_type(base, "identifier")) defined.bases.push_back(range_of(base));
      }
      facts_.top_level_definitions.push_back(std::move(defined));
    }
  }

  unpacker::SourceFacts& facts_;
};

// Gathers the facts of one TypeScript or JavaScript parse.
class EcmascriptFacts {
 public:
  explicit EcmascriptFacts(unpacker::SourceFacts& facts) : facts_(facts) {}

  // Takes the facts of `node` itself; false when what lies below it holds
  // none.
  bool operator()(TSNode node) {
    const std::string_view type = ts_node_type(node);
    if (type == "import_statement") {
      facts_.import_statements.push_back(range_of(node));
      return false;
    }
    if (type == "call_expression") {
      const TSNode function = field(node, "function");
      called(function);  // a tagged template too
      if (is_type(function, "super")) super_call(function);
    } else if (type == "new_expression") {
      called(field(node, "constructor"));
    } else if (type == "binary_expression") {
      tagged_with_type_arguments(node);
    } else if (type == "decorator") {
      // `@name` and `@a.name` apply the name; `@name(...)` is a call.
      if (ts_node_named_child_count(node) > 0) called(ts_node_named_child(node, 0));
    } else if (type == "jsx_opening_element" || type == "jsx_self_closing_element") {
      called(field(node, "name"));  // a component rendered is called
    } else if (type == "type_identifier") {
      facts_.type_names.push_back(range_of(node));
    } else if (type == "export_clause") {
      facts_.export_clauses.push_back(range_of(node));
    } else if (type == "shorthand_property_identifier") {
      facts_.shorthand_properties.push_back(range_of(node));
    } else if (type == "method_definition") {
      accessor(node);
    }
    return true;
  }

 private:
  // `get x()` and `set x(v)`: reading or assigning x runs them.
  void accessor(TSNode method) {
    for (std::uint32_t i = 0; i < ts_node_child_count(method); ++i) {
      const std::string_view keyword = ts_node_type(ts_node_child(method, i));
      if (keyword == "get" || keyword == "set") {
        facts_.properties.push_back({range_of(field(method, "name")), {}});
        return;
      }
    }
  }

  // f of `f`, m of `a.m` and `a?.m`: the name applied, also through a
  // non-null assertion (`f!()`) or parentheses. The grammar reads `await
  // f<T>()` as a call of `await f`, which calls f.
  void called(TSNode function) {
    if (is_type(function, "await_expression")) function = ts_node_named_child(function, 0);
    while (is_type(function, "non_null_expression") ||
           is_type(function, "parenthesized_expression")) {
      function = ts_node_named_child(function, 0);
    }
    if (is_type(function, "identifier")) facts_.called_names.push_back(range_of(function));
    if (is_type(function, "member_expression")) {
      const TSNode property = field(function, "property");
      if (!ts_node_is_null(property)) facts_.called_names.push_back(range_of(property));
    }
  }

  // The grammar reads a tagged template with type arguments, f<T>`...`, as
  // the comparisons (f < T) > `...`: f is called.
  void tagged_with_type_arguments(TSNode node) {
    const TSNode left = field(node, "left");
    if (!is_type(field(node, "right"), "template_string") || !is_type(left, "binary_expression") ||
        text_of(field(node, "operator")) != ">" || text_of(field(left, "operator")) != "<") {
      return;
    }
    called(field(left, "left"));
  }

  std::string_view text_of(TSNode node) const {
    if (ts_node_is_null(node)) return {};
    return std::string_view(facts_.text)
        .substr(ts_node_start_byte(node), ts_node_end_byte(node) - ts_node_start_byte(node));
  }

  // `super` of `super(...)`, with the base its class extends.
  void super_call(TSNode keyword) {
    TSNode owner = ts_node_parent(keyword);
    while (!ts_node_is_null(owner) && !is_type(owner, "class_declaration") &&
           !is_type(owner, "class") && !is_type(owner, "abstract_class_declaration")) {
      owner = ts_node_parent(owner);
    }
    if (ts_node_is_null(owner)) return;
    for (TSNode heritage : named_children(owner)) {
      if (!is_type(heritage, "class_heritage")) continue;
      for (TSNode clause : named_children(heritage)) {
        if (!is_type(clause, "extends_clause")) continue;
        TSNode base = field(clause, "value");
        if (is_type(base, "member_expression")) base = field(base, "property");
        if (is_type(base, "identifier") || is_type(base, "property_identifier")) {
          facts_.super_calls.push_back({range_of(keyword), range_of(base)});
        }
      }
    }
  }

  unpacker::SourceFacts& facts_;
};

}  // namespace

unpacker::SourceFacts source_facts(syntax::ParserPool& pool, const std::string& language,
                                   std::string text) {
  unpacker::SourceFacts facts;
  facts.text = std::move(text);
  const std::set<std::string_view>& imports = import_node_types(language);
  if (imports.empty() || has_lone_carriage_return(facts.text)) return facts;
  const syntax::Tree tree = pool.parse(language, facts.text);
  if (language == "python") {
    facts.names_spelled = true;
    walk(tree.root_node(), PythonFacts(facts));
    return facts;
  }
  walk(tree.root_node(), EcmascriptFacts(facts));
  return facts;
}

std::optional<unpacker::SourceFacts> source_facts_of_file(syntax::ParserPool& pool,
                                                          const std::filesystem::path& file,
                                                          const std::string& relative_path) {
  const std::optional<std::string> language = syntax::language_for_path(relative_path);
  if (!language || import_node_types(*language).empty()) return std::nullopt;
  std::optional<std::string> text = file_text(file);
  if (!text) return std::nullopt;
  return source_facts(pool, *language, std::move(*text));
}

std::optional<unpacker::SyntaxDeclarations> syntax_declarations_of_file(
    syntax::ParserPool& pool, const std::filesystem::path& file, const std::string& relative_path) {
  const std::optional<std::string> language = syntax::language_for_path(relative_path);
  if (!language || (*language != "java" && *language != "kotlin")) return std::nullopt;
  std::optional<std::string> text = file_text(file);
  if (!text || has_lone_carriage_return(*text)) return std::nullopt;
  unpacker::SyntaxDeclarations found{std::move(*text), {}};
  for (const syntax::SyntaxSymbol& symbol :
       syntax::extract_file(relative_path, found.text, *language, pool).symbols) {
    found.declarations.push_back({range_of(symbol.selection), range_of(symbol.declaration)});
  }
  return found;
}

}  // namespace dravik::foreman
