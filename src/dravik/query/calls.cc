#include "dravik/query/calls.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <utility>

#include "dravik/query/occurrences.h"
#include "dravik/symbols/parse_symbol.h"
#include "dravik/syntax/languages.h"
#include "dravik/unpacker/symbol_roles.h"

namespace dravik::query {
namespace {

bool is_import(std::int32_t roles) { return (roles & unpacker::SymbolRoles::IMPORT) != 0; }

// Whether the index rewrite marked the calls of the document at `path` from
// its syntax tree (the languages foreman/scip/source_facts.h names calls
// of): there a reference is a call only where marked so.
bool calls_marked(const std::string& path) {
  const std::optional<std::string> language = syntax::language_for_path(path);
  return language && (*language == "python" || *language == "typescript" || *language == "tsx" ||
                      *language == "javascript");
}

// How the document at `path` tells its calls: every reference is one;
// only the references marked as called are (calls_marked); or only those
// that name a method (Java and Kotlin: the indexer names the method or
// constructor a call runs, while a type's name in an import, a declaration
// or a cast is no call).
enum class CallMarks { every_reference, marked, methods };

CallMarks call_marks(const std::string& path) {
  if (calls_marked(path)) return CallMarks::marked;
  const std::optional<std::string> language = syntax::language_for_path(path);
  return language && (*language == "java" || *language == "kotlin") ? CallMarks::methods
                                                                    : CallMarks::every_reference;
}

// Whether `ref`, a reference of a method (`of_method`) or of another
// symbol, is a call.
bool is_call(const SymbolOccurrence& ref, CallMarks marks, bool of_method) {
  switch (marks) {
    case CallMarks::marked:
      return ref.syntax_kind == unpacker::SyntaxKinds::IDENTIFIER_FUNCTION;
    case CallMarks::methods:
      return of_method;
    case CallMarks::every_reference:
      break;
  }
  return true;
}

// Whether references to global symbols count as calls: methods and
// functions (SCIP method descriptors), and terms that the index records as
// defined with a body, such as `const f = (x) => ...` or `const f =
// function () {...}` (an indexer records a variable's extent only when its
// value is function-like). Answers are kept for the life of the object.
class CallableSymbols {
 public:
  explicit CallableSymbols(sqlite::Database& conn) : conn_(conn) {}

  bool operator()(const std::string& symbol) {
    auto [at, inserted] = known_.try_emplace(symbol, false);
    if (inserted) at->second = callable(symbol);
    return at->second;
  }

 private:
  bool callable(const std::string& symbol) {
    auto parsed = symbols::parse_symbol(symbol);
    if (!parsed) return false;
    if (parsed->kind == symbols::DescriptorKind::METHOD) return true;
    return parsed->kind == symbols::DescriptorKind::TERM &&
           !definition_extents(conn_, symbol).empty();
  }

  sqlite::Database& conn_;
  std::map<std::string, bool> known_;
};

// Collects sites into groups keyed by symbol, in order of first appearance.
class Grouper {
 public:
  explicit Grouper(std::size_t limit) : limit_(limit) {}

  // Adds `site` to the group of `group`, started as `group` when new.
  // False once the limit is reached (the site is then not added).
  bool add(const CallGroup& group, CallSite site) {
    if (sites_ == limit_) {
      list_.truncated = true;
      return false;
    }
    ++sites_;
    auto [at, inserted] = index_.try_emplace(
        {group.symbol, group.top_level_of ? group.top_level_of->path : ""}, list_.groups.size());
    if (inserted) list_.groups.push_back(group);
    list_.groups[at->second].sites.push_back(std::move(site));
    return true;
  }

  CallList take() { return std::move(list_); }

 private:
  const std::size_t limit_;
  std::size_t sites_ = 0;
  std::map<std::pair<std::string, std::string>, std::size_t> index_;  // symbol, top level of
  CallList list_;
};

}  // namespace

namespace {

// The references of `references` grouped by the innermost definition
// around each, or by the document whose top level they are in.
CallList callers_of(sqlite::Database& conn, std::string_view symbol,
                    const OccurrencePage& references, std::size_t site_limit) {
  const auto parsed = symbols::parse_symbol(symbol);
  const bool of_method = parsed && parsed->kind == symbols::DescriptorKind::METHOD;
  Grouper groups(site_limit);
  // References come document by document: each document's extents are read
  // once.
  std::optional<std::int64_t> extents_of;
  std::vector<DefinitionExtent> extents;
  CallMarks marks = CallMarks::every_reference;
  for (const SymbolOccurrence& ref : references.occurrences) {
    if (is_import(ref.roles) || ref.is_definition()) continue;
    if (extents_of != ref.document.id) {
      extents = document_extents(conn, ref.document);
      extents_of = ref.document.id;
      marks = call_marks(ref.document.path);
    }
    if (!is_call(ref, marks, of_method)) continue;
    auto caller = innermost_extent(extents, ref.range.start_line, ref.range.start_character);
    CallGroup group;
    if (caller) {
      group.symbol = caller->symbol;
      group.caller = std::move(caller);
    } else {
      group.top_level_of = ref.document;
    }
    groups.add(group, CallSite{ref.document, ref.range});
  }
  CallList list = groups.take();
  list.truncated = list.truncated || references.truncated;
  return list;
}

}  // namespace

CallList incoming_calls(sqlite::Database& conn, std::string_view symbol, std::size_t site_limit) {
  return callers_of(conn, symbol,
                    symbol_occurrences(conn, symbol, OccurrenceRoles::references, site_limit),
                    site_limit);
}

CallList incoming_calls_in_document(sqlite::Database& conn, const DocumentRef& document,
                                    std::string_view symbol, std::size_t site_limit) {
  return callers_of(conn, symbol, {document_occurrences(conn, document, symbol), false},
                    site_limit);
}

CallList outgoing_calls(sqlite::Database& conn, std::string_view symbol, std::size_t site_limit) {
  Grouper groups(site_limit);
  CallableSymbols is_callable(conn);
  for (const DefinitionExtent& extent : definition_extents(conn, symbol)) {
    std::vector<CallSite> sites;
    std::vector<std::string> callees;
    for (const auto& occ : occurrences_in_lines(conn, extent.document.id, extent.range.start_line,
                                                extent.range.end_line)) {
      if (occ.is_definition() || is_import(occ.symbol_roles) || occ.symbol.starts_with("local ")) {
        continue;
      }
      const SourceRange range = range_from_wire(occ.range);
      const bool called = occ.syntax_kind == unpacker::SyntaxKinds::IDENTIFIER_FUNCTION;
      if (!extent.range.contains(range) || !(called || is_callable(occ.symbol))) continue;
      sites.push_back(CallSite{extent.document, range});
      callees.push_back(occ.symbol);
    }
    std::vector<std::size_t> order(sites.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return std::tie(sites[a].range.start_line, sites[a].range.start_character) <
             std::tie(sites[b].range.start_line, sites[b].range.start_character);
    });
    for (std::size_t i : order) {
      CallGroup callee;
      callee.symbol = callees[i];
      if (!groups.add(callee, sites[i])) return groups.take();
    }
  }
  return groups.take();
}

}  // namespace dravik::query
