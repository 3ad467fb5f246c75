#include "dravik/server/overload_choice.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <tuple>

#include "dravik/syntax/languages.h"
#include "dravik/syntax/node_reads.h"
#include "dravik/syntax/parser_pool.h"
#include "dravik/unpacker/line_columns.h"

namespace dravik::server {
namespace {

using syntax::field;
using syntax::is_type;
using syntax::text_of;

enum class Kind { string, number, boolean, function, object, array };

// A value of a kind; without `value`, any value of it.
struct Literal {
  Kind kind;
  std::optional<std::string> value;
};

// What a parameter type takes of the literals; nullopt: anything.
using Takes = std::optional<std::vector<Literal>>;

struct Parameter {
  bool optional = false;
  Takes takes;
};

struct Signature {
  std::vector<Parameter> positional;
  bool rest = false;
  Takes rest_takes;  // what each argument the rest parameter gathers takes
  bool has_body = false;
  std::size_t type_parameters = 0;
  std::size_t required_type_parameters = 0;  // those without a default
};

// One argument: spread (`...xs`), or of the kind and value its literal
// spells; unknown otherwise.
struct Argument {
  bool spread = false;
  std::optional<Literal> literal;
};

// A call: its arguments, and how many type arguments it gives (`f<T>(x)`).
struct Call {
  std::vector<Argument> arguments;
  std::size_t type_arguments = 0;
};

// The named children of `node` other than comments; none of a null node.
std::vector<TSNode> named_children(TSNode node) {
  std::vector<TSNode> out;
  if (ts_node_is_null(node)) return out;
  for (std::uint32_t i = 0; i < ts_node_named_child_count(node); ++i) {
    const TSNode child = ts_node_named_child(node, i);
    if (!is_type(child, "comment")) out.push_back(child);
  }
  return out;
}

// The text inside a string's quotes.
std::string unquoted(std::string_view text) {
  return text.size() >= 2 ? std::string(text.substr(1, text.size() - 2)) : std::string();
}

// What an argument expression written as a literal is.
std::optional<Literal> literal_of(std::string_view source, TSNode node) {
  const std::string_view type = ts_node_type(node);
  const std::string_view text = text_of(source, node);
  if (type == "string") return Literal{Kind::string, unquoted(text)};
  if (type == "template_string") {
    const std::vector<TSNode> parts = named_children(node);
    const bool plain = std::none_of(parts.begin(), parts.end(), [](TSNode part) {
      return is_type(part, "template_substitution");
    });
    return Literal{Kind::string, plain ? std::optional(unquoted(text)) : std::nullopt};
  }
  if (type == "number") return Literal{Kind::number, std::string(text)};
  if (type == "true" || type == "false") return Literal{Kind::boolean, std::string(text)};
  if (type == "arrow_function" || type == "function_expression" || type == "function" ||
      type == "generator_function") {
    return Literal{Kind::function, std::nullopt};
  }
  if (type == "object") return Literal{Kind::object, std::nullopt};
  if (type == "array") return Literal{Kind::array, std::nullopt};
  return std::nullopt;
}

Takes kinds(std::initializer_list<Kind> list) {
  std::vector<Literal> out;
  for (Kind kind : list) out.push_back({kind, std::nullopt});
  return out;
}

// What a type takes of the literals, where it names kinds or values
// plainly.
Takes takes_of(std::string_view source, TSNode type) {
  const std::string_view name = ts_node_type(type);
  if (name == "parenthesized_type" || name == "readonly_type") {
    const std::vector<TSNode> inner = named_children(type);
    return inner.size() == 1 ? takes_of(source, inner.front()) : std::nullopt;
  }
  if (name == "predefined_type") {
    const std::string_view text = text_of(source, type);
    if (text == "string") return kinds({Kind::string});
    if (text == "number") return kinds({Kind::number});
    if (text == "boolean") return kinds({Kind::boolean});
    if (text == "object") return kinds({Kind::function, Kind::object, Kind::array});
    if (text == "any" || text == "unknown") return std::nullopt;
    return kinds({});  // void, undefined, null, never, symbol, bigint
  }
  if (name == "literal_type") {
    const std::vector<TSNode> inner = named_children(type);
    if (inner.size() != 1) return std::nullopt;
    const std::optional<Literal> literal = literal_of(source, inner.front());
    if (literal) return std::vector<Literal>{*literal};
    if (is_type(inner.front(), "unary_expression")) return kinds({Kind::number});  // -1
    return kinds({});  // null, undefined
  }
  if (name == "template_literal_type") return kinds({Kind::string});
  if (name == "function_type" || name == "constructor_type") return kinds({Kind::function});
  // An object type may describe a function or an array as well.
  if (name == "object_type") return kinds({Kind::function, Kind::object, Kind::array});
  if (name == "array_type" || name == "tuple_type") return kinds({Kind::array});
  if (name == "union_type") {
    std::vector<Literal> all;
    for (TSNode member : named_children(type)) {
      Takes each = takes_of(source, member);
      if (!each) return std::nullopt;
      all.insert(all.end(), each->begin(), each->end());
    }
    return all;
  }
  return std::nullopt;  // a type name, a generic, a conditional type, ...
}

// The type a parameter's annotation names; a null node without one.
TSNode annotated_type(TSNode parameter) {
  const TSNode annotation = field(parameter, "type");
  if (ts_node_is_null(annotation)) return annotation;
  const std::vector<TSNode> inner = named_children(annotation);
  return inner.empty() ? TSNode{} : inner.front();
}

bool accepts(const Takes& takes, const Argument& argument) {
  if (!takes || !argument.literal) return true;
  return std::any_of(takes->begin(), takes->end(), [&](const Literal& taken) {
    return taken.kind == argument.literal->kind &&
           (!taken.value || taken.value == argument.literal->value);
  });
}

Signature signature_of(std::string_view source, TSNode declaration) {
  Signature signature;
  signature.has_body = !ts_node_is_null(field(declaration, "body"));
  for (TSNode parameter : named_children(field(declaration, "type_parameters"))) {
    ++signature.type_parameters;
    if (ts_node_is_null(field(parameter, "value"))) ++signature.required_type_parameters;
  }
  for (TSNode parameter : named_children(field(declaration, "parameters"))) {
    const std::string_view type = ts_node_type(parameter);
    TSNode pattern = parameter;
    Parameter taken;
    if (type == "required_parameter" || type == "optional_parameter") {
      pattern = field(parameter, "pattern");
      if (is_type(pattern, "this")) continue;  // `this: T` names no argument
      taken.optional = type == "optional_parameter" || !ts_node_is_null(field(parameter, "value"));
      const TSNode annotated = annotated_type(parameter);
      if (!ts_node_is_null(annotated)) taken.takes = takes_of(source, annotated);
    } else if (type == "assignment_pattern") {
      taken.optional = true;  // JavaScript's `x = 1`
    }
    if (is_type(pattern, "rest_pattern")) {
      signature.rest = true;
      const TSNode annotated = annotated_type(parameter);
      if (is_type(annotated, "array_type")) {
        const std::vector<TSNode> element = named_children(annotated);
        if (element.size() == 1) signature.rest_takes = takes_of(source, element.front());
      }
      continue;
    }
    signature.positional.push_back(std::move(taken));
  }
  return signature;
}

bool takes_call(const Signature& signature, const Call& call) {
  if (call.type_arguments > 0 && (call.type_arguments < signature.required_type_parameters ||
                                  call.type_arguments > signature.type_parameters)) {
    return false;
  }
  const std::vector<Argument>& arguments = call.arguments;
  const auto spread = static_cast<std::size_t>(
      std::find_if(arguments.begin(), arguments.end(),
                   [](const Argument& argument) { return argument.spread; }) -
      arguments.begin());
  const auto required = static_cast<std::size_t>(
      std::count_if(signature.positional.begin(), signature.positional.end(),
                    [](const Parameter& parameter) { return !parameter.optional; }));
  if (spread < arguments.size()) {
    // A spread array fills the rest parameter, after the required ones (a
    // spread tuple is read as an array).
    if (!signature.rest || spread < required) return false;
  } else if (arguments.size() < required ||
             (!signature.rest && arguments.size() > signature.positional.size())) {
    return false;
  }
  // The kinds, up to the first spread: after it the positions are unknown.
  for (std::size_t i = 0; i < spread; ++i) {
    const Takes& takes =
        i < signature.positional.size() ? signature.positional[i].takes : signature.rest_takes;
    if (!accepts(takes, arguments[i])) return false;
  }
  return true;
}

// Parse trees of the files read for one question, each parsed once.
class ParsedFiles {
 public:
  explicit ParsedFiles(const SourceOf& source_of) : source_of_(source_of) {}

  struct File {
    std::string_view text;
    syntax::Tree tree;
  };

  // The file, when it is TypeScript or JavaScript and its text is known.
  const File* file(const std::string& path) {
    auto at = files_.find(path);
    if (at == files_.end()) at = files_.emplace(path, parse(path)).first;
    return at->second ? &*at->second : nullptr;
  }

  // The named node at the start of `place`, with its file's text; a null
  // node when the file or the place is unknown.
  std::pair<TSNode, std::string_view> node_at(const SourcePlace& place) {
    const File* parsed = file(place.path);
    if (!parsed) return {TSNode{}, {}};
    const std::optional<std::int32_t> column =
        unpacker::LineColumns(parsed->text, unpacker::ColumnUnit::utf16_units)
            .byte_column(place.line, place.character);
    if (!column) return {TSNode{}, {}};
    const TSPoint point{static_cast<std::uint32_t>(place.line),
                        static_cast<std::uint32_t>(*column)};
    return {ts_node_named_descendant_for_point_range(parsed->tree.root_node(), point, point),
            parsed->text};
  }

 private:
  std::optional<File> parse(const std::string& path) {
    const std::optional<std::string> language = syntax::language_for_path(path);
    if (language != "typescript" && language != "tsx" && language != "javascript") {
      return std::nullopt;
    }
    const std::optional<std::string_view> text = source_of_(path);
    if (!text) return std::nullopt;
    return File{*text, pool_.parse(*language, *text)};
  }

  const SourceOf& source_of_;
  syntax::ParserPool pool_;
  std::map<std::string, std::optional<File>> files_;
};

// The call whose callee's name is `name` (`f` of `f(x)`, `m` of `a.m(x)`
// and `a?.m(x)`); nullopt when the name is called nowhere there.
std::optional<Call> call_named(std::string_view source, TSNode name) {
  if (ts_node_is_null(name)) return std::nullopt;
  TSNode callee = name;
  TSNode parent = ts_node_parent(callee);
  if (is_type(parent, "member_expression") && ts_node_eq(field(parent, "property"), callee)) {
    callee = parent;
    parent = ts_node_parent(callee);
  }
  if (!is_type(parent, "call_expression") || !ts_node_eq(field(parent, "function"), callee)) {
    return std::nullopt;
  }
  const TSNode arguments = field(parent, "arguments");
  if (!is_type(arguments, "arguments")) return std::nullopt;  // a tagged template
  Call call;
  call.type_arguments = named_children(field(parent, "type_arguments")).size();
  for (TSNode argument : named_children(arguments)) {
    if (is_type(argument, "spread_element")) {
      call.arguments.push_back({true, std::nullopt});
    } else {
      call.arguments.push_back({false, literal_of(source, argument)});
    }
  }
  return call;
}

// The declaration whose name is `name`: a function's or a method's, with
// or without a body.
std::optional<TSNode> declaration_named(TSNode name) {
  if (ts_node_is_null(name)) return std::nullopt;
  const TSNode parent = ts_node_parent(name);
  static constexpr std::string_view kDeclarations[] = {
      "function_signature", "function_declaration", "generator_function_declaration",
      "method_signature",   "method_definition",    "abstract_method_signature"};
  if (std::find(std::begin(kDeclarations), std::end(kDeclarations), ts_node_type(parent)) ==
          std::end(kDeclarations) ||
      !ts_node_eq(field(parent, "name"), name)) {
    return std::nullopt;
  }
  return parent;
}

}  // namespace

std::optional<std::size_t> resolved_overload(const SourcePlace& call,
                                             const std::vector<SourcePlace>& signatures,
                                             const SourceOf& source_of) {
  if (signatures.size() < 2) return std::nullopt;
  ParsedFiles files(source_of);
  const auto [callee, call_source] = files.node_at(call);
  const std::optional<Call> called = call_named(call_source, callee);
  if (!called) return std::nullopt;
  std::vector<Signature> read;
  for (const SourcePlace& place : signatures) {
    const auto [name, source] = files.node_at(place);
    const std::optional<TSNode> declaration = declaration_named(name);
    if (!declaration) return std::nullopt;
    read.push_back(signature_of(source, *declaration));
  }
  // The candidates in source order: the bodiless signatures, where any.
  std::vector<std::size_t> order(signatures.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return std::tie(signatures[a].path, signatures[a].line, signatures[a].character) <
           std::tie(signatures[b].path, signatures[b].line, signatures[b].character);
  });
  if (std::any_of(read.begin(), read.end(), [](const Signature& s) { return !s.has_body; })) {
    std::erase_if(order, [&](std::size_t i) { return read[i].has_body; });
  }
  for (std::size_t i : order) {
    if (takes_call(read[i], *called)) return i;
  }
  return std::nullopt;
}

std::vector<std::optional<bool>> declared_bodies(const std::vector<SourcePlace>& places,
                                                 const SourceOf& source_of) {
  ParsedFiles files(source_of);
  std::vector<std::optional<bool>> out;
  for (const SourcePlace& place : places) {
    const std::optional<TSNode> declaration = declaration_named(files.node_at(place).first);
    out.push_back(declaration ? std::optional(!ts_node_is_null(field(*declaration, "body")))
                              : std::nullopt);
  }
  return out;
}

}  // namespace dravik::server
