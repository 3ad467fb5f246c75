/*
 * Builds the JSON fragments the agent tools put into answers: source locations, start positions,
 * symbol descriptions, and the set of files an answer names. SCIP ranges and parser spans both
 * count lines from 0, so one shared template turns them into 1-based lines and leaves character
 * offsets as counted. scip_symbol_json parses the symbol string and treats it as a member when its
 * innermost enclosing descriptor is a type or a term. syntax_symbol_json merges the name's
 * location into the entry and adds the whole declaration as "extent".
 */
#include "dravik/server/tool_json.h"

#include "dravik/symbols/parse_symbol.h"

namespace dravik::server {
namespace {

// A SCIP range or a parser span: both count lines from 0.
template <class Range>
Json range_location(std::string_view path, const Range& range) {
  // start_line 0 and end_line 2 become "line" 1 and "endLine" 3.
  return {{"path", path},
          {"line", range.start_line + 1},
          {"character", range.start_character},
          {"endLine", range.end_line + 1},
          {"endCharacter", range.end_character}};
}

// Adds every string under a "path" key of `json` to `paths`.
void collect_paths(const Json& json, std::set<std::string>& paths) {
  if (json.is_object()) {
    for (auto it = json.begin(); it != json.end(); ++it) {
      // A "path" key whose value is not a string is searched further, so paths nested under it are
      // still collected.
      if (it.key() == "path" && it.value().is_string()) {
        paths.insert(it.value().get<std::string>());
      } else {
        collect_paths(it.value(), paths);
      }
    }
  } else if (json.is_array()) {
    for (const Json& item : json) collect_paths(item, paths);
  }
}

}  // namespace

std::set<std::string> answer_paths(const Json& answer) {
  // The set drops a file named twice and orders the paths.
  std::set<std::string> paths;
  collect_paths(answer, paths);
  return paths;
}

Json location_json(std::string_view path, const query::SourceRange& range) {
  return range_location(path, range);
}

Json position_json(std::string_view path, const query::SourceRange& range) {
  return {{"path", path}, {"line", range.start_line + 1}, {"character", range.start_character}};
}

std::string_view kind_label(symbols::DescriptorKind kind, bool member) {
  // Only a non-member METHOD is renamed.
  if (kind == symbols::DescriptorKind::METHOD && !member) return "FUNCTION";
  return symbols::to_string(kind);
}

Json scip_symbol_json(std::string_view symbol) {
  const auto parsed = symbols::parse_symbol(symbol);
  // An unparsed symbol keeps its whole text as both name and qualifiedName.
  if (!parsed) {
    return {{"symbol", symbol}, {"name", symbol}, {"kind", nullptr}, {"qualifiedName", symbol}};
  }
  const auto enclosing = symbols::enclosing_kinds(symbol);
  // No enclosing kinds, or an empty list, counts as no member, so a top-level METHOD is labelled
  // FUNCTION.
  const bool member = enclosing && !enclosing->empty() &&
                      (enclosing->back() == symbols::DescriptorKind::TYPE ||
                       enclosing->back() == symbols::DescriptorKind::TERM);
  return {{"symbol", symbol},
          {"name", parsed->name},
          {"kind", kind_label(parsed->kind, member)},
          {"qualifiedName", parsed->qualified_name()}};
}

Json syntax_symbol_json(const syntax::SyntaxSymbol& symbol, std::string_view kind) {
  Json entry = {{"symbol", symbol.symbol},
                {"name", symbol.name},
                {"kind", kind},
                {"qualifiedName", symbol.qualified_name}};
  // The name's path, line and character go at the top level of the entry, beside its symbol
  // fields.
  entry.update(range_location(symbol.file_path, symbol.selection));
  entry["extent"] = range_location(symbol.file_path, symbol.declaration);
  return entry;
}

}  // namespace dravik::server
