/*
 * Builds the JSON Schema that declares each agent tool's structuredContent. Small constructors
 * compose the schemas: typed and either for scalars, place for a location, with_page for the
 * paging fields, symbol_answer for the fields of symbol queries, and object for the wrapper that
 * sets which members are required. answer_schema picks a tool's shape by name, with indexRepo as
 * the fallback for any other name. tool_output_schema then accepts either that shape or an error
 * value.
 */
#include "dravik/mcp/tool_output_schema.h"

#include <initializer_list>
#include <string>

namespace dravik::mcp {
namespace {

Json typed(std::string_view type) { return {{"type", type}}; }
// A type that may also be null, written as ["type", "null"].
Json either(std::string_view type) { return {{"type", Json::array({type, "null"})}}; }
Json list_of(Json items) { return {{"type", "array"}, {"items", std::move(items)}}; }

// An object with `properties`, of which `required` are always there.
Json object(Json properties, std::initializer_list<std::string_view> required = {}) {
  // No additionalProperties is set, so an answer may carry members the schema does not name.
  Json schema = {{"type", "object"}, {"properties", std::move(properties)}};
  // "required" is written only when some member is required, so an object with no required members
  // has no empty array.
  if (required.size() > 0) schema["required"] = Json::array();
  for (std::string_view name : required) schema["required"].push_back(name);
  return schema;
}

// A place as every tool writes it; null where it lies outside the
// repository (a symbol of a dependency).
Json place(Json more = Json::object()) {
  // "line" must be at least 1 and "character" at least 0, matching 1-based lines and 0-based
  // characters. Each may be null for a place outside the repository.
  Json properties = {{"path", either("string")},
                     {"line", {{"type", Json::array({"integer", "null"})}, {"minimum", 1}}},
                     {"character", {{"type", Json::array({"integer", "null"})}, {"minimum", 0}}},
                     {"endLine", either("integer")}};
  // update overwrites existing keys, so `more` can retype a base field as well as add new ones.
  properties.update(more);
  // Every member of a place is optional, since no required list is passed.
  return object(std::move(properties));
}

// What a list answer tells of its page (server/answer_page.h).
Json with_page(Json properties) {
  // The paging members are typed but not required, so an answer without paging still fits.
  properties.update({{"total", typed("integer")},
                     {"offset", typed("integer")},
                     {"truncated", typed("boolean")},
                     {"nextOffset", either("integer")}});
  return properties;
}

// What the tools that take a symbol or a place answer with it.
Json symbol_answer(Json properties) {
  // "query" may be a string or an object, covering a symbol name as well as a path and line.
  properties.update({{"repo", typed("string")},
                     {"query", {{"type", Json::array({"string", "object"})}}},
                     {"source", typed("string")},
                     {"otherMatches", list_of(place())},
                     {"totalMatches", typed("integer")}});
  return with_page(std::move(properties));
}

// Member names are derived from the arguments. For example, "incoming" and "outgoing" give the
// lists incoming and outgoing plus the counts incomingTotal and outgoingTotal.
Json hierarchy_answer(std::string_view first, std::string_view second) {
  const std::string a(first), b(second);
  // repo and query are required in every hierarchy answer.
  return object(symbol_answer({{a, list_of(place())},
                               {b, list_of(place())},
                               {a + "Total", typed("integer")},
                               {b + "Total", typed("integer")},
                               {"depth", typed("integer")}}),
                {"repo", "query"});
}

Json answer_schema(std::string_view name) {
  // "lines" must be an array of exactly two integers. "children" is typed only as objects, not
  // checked recursively against this entry schema.
  if (name == "documentSymbols") {
    const Json entry = object(
        {{"name", typed("string")},
         {"kind", typed("string")},
         {"lines",
          {{"type", "array"}, {"items", typed("integer")}, {"minItems", 2}, {"maxItems", 2}}},
         {"line", typed("integer")},
         {"endLine", typed("integer")},
         {"children", list_of(typed("object"))}},
        {"name", "kind", "line"});
    // A documentSymbols answer requires only repo and path. The symbol list itself may be absent.
    return object(with_page({{"repo", typed("string")},
                             {"path", typed("string")},
                             {"source", typed("string")},
                             {"symbols", list_of(entry)}}),
                  {"repo", "path"});
  }
  if (name == "goToDefinition") {
    return object(symbol_answer({{"definitions", list_of(place())}}), {"repo", "query"});
  }
  if (name == "findReferences") {
    return object(
        symbol_answer({{"references", list_of(place({{"isDefinition", typed("boolean")}}))}}),
        {"repo", "query"});
  }
  if (name == "callHierarchy") return hierarchy_answer("incoming", "outgoing");
  if (name == "typeHierarchy") return hierarchy_answer("supertypes", "subtypes");
  if (name == "getIndexStatus") {
    // A single repository entry in the list form, which requires repo, path and indexed.
    const Json repository = object({{"repo", typed("string")},
                                    {"path", typed("string")},
                                    {"language", either("string")},
                                    {"status", typed("string")},
                                    {"indexed", typed("boolean")}},
                                   {"repo", "path", "indexed"});
    // The list form requires only its "repositories" array.
    const Json list = object(with_page({{"repositories", list_of(repository)}}), {"repositories"});
    // The form for one repository's status, where "repo" may be null.
    const Json one = object({{"repo", either("string")},
                             {"repoPath", typed("string")},
                             {"indexed", typed("boolean")},
                             {"freshness", either("string")},
                             {"scipState", either("string")}},
                            {"repo", "indexed"});
    // An answer fits when it matches either the list form or the single form. Both are objects, so
    // the outer type is object.
    return {{"type", "object"}, {"anyOf", Json::array({list, one})}};
  }
  if (name == "searchCode") {
    // A search hit is a place extended with its repository and the matched code.
    const Json hit = place({{"repo", typed("string")}, {"code", typed("string")}});
    return object(with_page({{"query", typed("string")},
                             {"repo", either("string")},
                             {"hits", list_of(hit)},
                             {"matchCount", typed("integer")}}),
                  {"query", "hits"});
  }
  // semanticSearch results carry both the shared place fields and their own filePath and
  // startLine.
  if (name == "semanticSearch") {
    const Json result = place({{"repo", typed("string")},
                               {"filePath", typed("string")},
                               {"startLine", typed("integer")},
                               {"symbolName", either("string")},
                               {"content", typed("string")},
                               {"score", typed("number")},
                               {"sources", list_of(typed("string"))}});
    return object(with_page({{"query", typed("string")}, {"results", list_of(result)}}),
                  {"query", "results"});
  }
  if (name == "blastRadius") {
    // Entries of "packages" are typed only as objects, while targets follow this package shape.
    const Json package = object(
        {{"repo", either("string")}, {"manager", typed("string")}, {"name", typed("string")}});
    const Json repository = object({{"repo", typed("string")},
                                    {"packages", list_of(typed("object"))},
                                    {"files", list_of(typed("string"))},
                                    {"fileCount", typed("integer")},
                                    {"filesTruncated", typed("boolean")}},
                                   {"repo", "files"});
    return object(with_page({{"query", typed("string")},
                             {"symbol", either("string")},
                             {"targets", list_of(package)},
                             {"depth", typed("integer")},
                             {"repositories", list_of(repository)}}),
                  {"query", "repositories"});
  }
  // indexRepo
  return object({{"slug", typed("string")},
                 {"path", typed("string")},
                 {"alreadyRunning", typed("boolean")},
                 {"pid", either("integer")},
                 {"log", either("string")},
                 {"note", typed("string")}},
                {"slug", "path", "alreadyRunning"});
}

}  // namespace

// The error branch requires "error", and its empty schema accepts any value there. Any error value
// therefore validates, whatever the tool.
Json tool_output_schema(std::string_view name) {
  const Json error = object({{"error", Json::object()}}, {"error"});
  // A top-level anyOf lets each call match either the tool's answer shape or the error shape.
  return {{"type", "object"}, {"anyOf", Json::array({answer_schema(name), error})}};
}

}  // namespace dravik::mcp
