#include "dravik/server/symbol_resolution.h"

#include <algorithm>
#include <map>

#include "dravik/base/text.h"
#include "dravik/declbase/symbol_queries.h"
#include "dravik/declbase/tables.h"
#include "dravik/git/short_sha.h"
#include "dravik/server/built_output.h"
#include "dravik/server/other_language_hint.h"
#include "dravik/server/package_bindings.h"
#include "dravik/server/promoted_members.h"
#include "dravik/server/scip_matches.h"
#include "dravik/server/scip_pending.h"
#include "dravik/server/symbol_position.h"
#include "dravik/server/syntax_inheritance.h"
#include "dravik/server/syntax_matches.h"
#include "dravik/server/tool_json.h"
#include "dravik/server/unbuilt_java.h"
#include "dravik/symbols/class_constructor.h"
#include "dravik/symbols/parse_symbol.h"
#include "dravik/symbols/spelling.h"

namespace dravik::server {
namespace {

bool in_global_symbols(sqlite::Database& db, const std::string& symbol) {
  auto row = db.prepare("SELECT 1 FROM global_symbols WHERE symbol = ?");
  row.bind_all(symbol);
  return row.step();
}

bool is_module(const SymbolMatch& match) {
  return match.kind == symbols::DescriptorKind::NAMESPACE ||
         match.kind == symbols::DescriptorKind::META;
}

void rank(std::vector<SymbolMatch>& matches) {
  std::stable_sort(matches.begin(), matches.end(), [](const SymbolMatch& a, const SymbolMatch& b) {
    return symbols::ranks_before(a.rank, b.rank);
  });
}

[[noreturn]] void nothing_named(sqlite::Database& db, const RepoSnapshot& snapshot,
                                std::string_view name) {
  throw ToolMissError("no symbol named " + text::quoted(name) +
                      " in this index — try the name as declared (\"Class.method\" or a bare "
                      "name), searchCode to find it as text, or documentSymbols for what a "
                      "file declares" +
                      other_language_hint(db, snapshot).value_or(""));
}

// The matches of the name segments `members` inside the SCIP symbol
// `owner`: its own members that SCIP indexed with a definition, else those
// the syntax baseline declares in the owner's file under its name (a method
// SCIP skipped, such as one under `if not TYPE_CHECKING:`), else its own
// members SCIP names but defines nowhere, else what it inherits.
std::vector<SymbolMatch> member_matches(sqlite::Database& db, CodeContext& code,
                                        const std::string& owner,
                                        const std::vector<std::string>& members) {
  std::vector<SymbolMatch> matches;
  std::vector<SymbolMatch> undefined;
  for (ScipFound& found : scip_member_matches(db, owner, members, MemberScope::own)) {
    (found.match.defined_here() ? matches : undefined).push_back(std::move(found.match));
  }
  if (!matches.empty()) return matches;
  const SymbolMatch declared = scip_symbol_match(db, owner);
  if (declared.defined_here() && declbase::has_syntax_tables(db)) {
    std::string spelled = declared.name;
    for (const std::string& member : members) spelled += "." + member;
    for (SymbolMatch& match : syntax_name_matches(db, code, spelled, {})) {
      if (match.path == declared.path) matches.push_back(std::move(match));
    }
    if (!matches.empty()) return matches;
  }
  if (!undefined.empty()) return undefined;
  for (ScipFound& found : scip_member_matches(db, owner, members, MemberScope::inherited)) {
    matches.push_back(std::move(found.match));
  }
  return matches;
}

// The matches a package-level spelling `name` adds (package_bindings.h):
// the symbols its package binds, or their members it names, each marked as
// named with the query's case where the package was. Those of `matches`
// already are updated in place; `bound` gets the symbols of all of them,
// each with what the answer says of it.
void add_binding_matches(sqlite::Database& db, CodeContext& code, std::string_view name,
                         const std::vector<PackageBinding>& bindings,
                         std::vector<SymbolMatch>& matches,
                         std::map<std::string, std::string>& bound) {
  auto add = [&](SymbolMatch match, const PackageBinding& binding, bool exact_case) {
    bound.emplace(match.symbol,
                  binding.members.empty()
                      ? text::quoted(name) + " is what " + binding.module + " binds under that name"
                      : text::quoted(name) + " is a member of what " + binding.module +
                            " binds as " + text::quoted(binding.name));
    auto known = std::find_if(matches.begin(), matches.end(),
                              [&](const SymbolMatch& m) { return m.symbol == match.symbol; });
    if (known != matches.end()) {
      known->rank.exact_case = known->rank.exact_case || exact_case;
      known->rank.bound = true;
      return;
    }
    match.rank.exact_case = exact_case;
    match.rank.bound = true;
    matches.push_back(std::move(match));
  };
  for (const PackageBinding& binding : bindings) {
    if (binding.members.empty()) {
      add(scip_symbol_match(db, binding.symbol), binding, binding.exact_case);
      continue;
    }
    for (SymbolMatch& member : member_matches(db, code, binding.symbol, binding.members)) {
      const bool exact_case = binding.exact_case && member.rank.exact_case;
      add(std::move(member), binding, exact_case);
    }
  }
}

// For "Class.member" where no declaration is spelt so: the members so named
// of the types "Class" names as typed, inherited ones included
// (`Flask.redirect` of its base class); with `outside_tests`, only of the
// types defined outside the repository's tests.
std::vector<SymbolMatch> inherited_member_matches(sqlite::Database& db, std::string_view name,
                                                  bool outside_tests) {
  std::vector<std::string> segments = symbols::name_segments(name);
  if (segments.size() < 2) return {};
  const std::vector<std::string> member = {segments.back()};
  segments.pop_back();
  std::string owner_name;
  for (const std::string& segment : segments)
    owner_name += (owner_name.empty() ? "" : ".") + segment;
  std::vector<SymbolMatch> matches;
  for (const ScipFound& owner : scip_name_matches(db, owner_name)) {
    if (owner.match.kind != symbols::DescriptorKind::TYPE || !owner.match.rank.exact_case ||
        !owner.match.defined_here() || (outside_tests && owner.match.rank.in_tests)) {
      continue;
    }
    for (ScipFound& found :
         scip_member_matches(db, owner.match.symbol, member, MemberScope::inherited)) {
      matches.push_back(std::move(found.match));
    }
  }
  return matches;
}

// The matches of a name as typed. `note` tells the module that binds the
// best one when a package's module does (package_bindings.h).
std::vector<SymbolMatch> name_matches(sqlite::Database& db, const RepoSnapshot& snapshot,
                                      const std::string& name, std::optional<std::string>& note) {
  std::vector<ScipFound> scip;
  if (snapshot.has_scip) scip = scip_name_matches(db, name);
  std::vector<SymbolMatch> matches;
  for (ScipFound& found : scip) matches.push_back(found.match);
  CodeContext code(snapshot, db);
  if (snapshot.has_syntax) {
    for (SymbolMatch& match : syntax_name_matches(db, code, name, scip)) {
      matches.push_back(std::move(match));
    }
  }
  // symbol -> how a package binds it, or how a struct promotes it
  std::map<std::string, std::string> bound;
  if (snapshot.has_scip) {
    add_binding_matches(db, code, name, package_bindings(db, snapshot, code, name), matches, bound);
  }
  auto with_case = [&] {
    return std::any_of(matches.begin(), matches.end(),
                       [](const auto& m) { return m.rank.exact_case; });
  };
  // What matches with the case typed but is neither the repository's code
  // outside its tests nor a declaration defined elsewhere does not hide what
  // a class of that name outside the tests inherits, which then ranks first:
  // a test's own class named like it, or a module defined elsewhere (SCIP
  // files the module of `from .config import Config` under the distribution
  // alone, so "Flask.config" spells it). A test's class keeps its own
  // members before those it inherits.
  auto no_code_with_case = [&] {
    return std::none_of(matches.begin(), matches.end(), [](const SymbolMatch& m) {
      return m.rank.exact_case && (m.defined_here() ? !m.rank.in_tests : !is_module(m));
    });
  };
  if (snapshot.has_scip && no_code_with_case()) {
    for (SymbolMatch& match : inherited_member_matches(db, name, with_case())) {
      if (std::none_of(matches.begin(), matches.end(),
                       [&](const SymbolMatch& m) { return m.symbol == match.symbol; })) {
        matches.push_back(std::move(match));
      }
    }
  }
  if (snapshot.has_scip && !with_case()) {
    add_binding_matches(db, code, name, namespace_bindings(db, snapshot, code, name), matches,
                        bound);
  }
  if (snapshot.has_syntax && !with_case()) {
    for (SymbolMatch& match : promoted_member_matches(db, code, name)) {
      bound.emplace(match.symbol, text::quoted(name) + " is " + match.qualified_name +
                                      ", promoted through an embedded struct");
      matches.push_back(std::move(match));
    }
  }
  // Without SCIP's relationships (pending, failed or absent), the bases the
  // syntax baseline reads.
  if (snapshot.has_syntax && !with_case()) {
    for (SymbolMatch& match : syntax_inherited_member_matches(db, code, name)) {
      matches.push_back(std::move(match));
    }
  }
  // A name spelled with the case of some symbols means those.
  if (with_case()) {
    std::erase_if(matches, [](const SymbolMatch& match) { return !match.rank.exact_case; });
  }
  if (matches.size() > 1) {
    BuiltOutput built(snapshot, db);
    for (SymbolMatch& match : matches) {
      match.rank.in_built_output = match.defined_here() && built.contains(match.path);
    }
  }
  rank(matches);
  // A package-level name means what its package binds, before what is only
  // spelled like it (a `declare module "pkg"` block, a module path).
  std::stable_partition(matches.begin(), matches.end(), [&](const SymbolMatch& match) {
    return match.defined_here() && bound.contains(match.symbol);
  });
  if (!matches.empty()) {
    if (auto binding = bound.find(matches.front().symbol); binding != bound.end()) {
      note = binding->second;
    }
  }
  return matches;
}

// The kind an answer names for a match (kind_label): a SCIP symbol's by its
// enclosing descriptor, a declaration's by where it stands.
Json match_kind(const SymbolMatch& match) {
  if (match.is_local()) return nullptr;
  if (match.source == "scip") return scip_symbol_json(match.symbol)["kind"];
  return kind_label(match.kind, match.rank.nesting == symbols::Nesting::member);
}

// One entry per place the repository defines each of `matches`, at most
// `limit` entries (add_other_matches).
Json match_list_json(const std::vector<SymbolMatch>& matches, std::size_t limit,
                     CodeContext& code) {
  Json out = Json::array();
  auto add = [&](Json entry, const std::string& path, const query::SourceRange& range) {
    entry["path"] = path;
    entry["line"] = range.start_line + 1;
    entry["character"] = range.start_character;
    if (auto line = code.code_line(path, range.start_line)) entry["code"] = std::move(*line);
    out.push_back(std::move(entry));
  };
  for (std::size_t i = 0; i < matches.size() && out.size() < limit; ++i) {
    const SymbolMatch& match = matches[i];
    const Json entry = {{"symbol", match.symbol},    {"qualifiedName", match.qualified_name},
                        {"kind", match_kind(match)}, {"path", nullptr},
                        {"line", nullptr},           {"character", nullptr},
                        {"source", match.source}};
    if (!match.defined_here()) {
      out.push_back(entry);
      continue;
    }
    add(entry, match.path, match.range);
    for (const DefinitionPlace& place : match.further_places) {
      if (out.size() == limit) break;
      add(entry, place.path, place.range);
    }
  }
  return out;
}

}  // namespace

ToolInputError no_such_line(const std::string& path, std::int64_t line) {
  return ToolInputError(path + " has no line " + std::to_string(line) + " — lines count from 1");
}

SymbolQuery symbol_query(const RepoSnapshot& snapshot, const ToolArguments& args,
                         bool takes_position) {
  SymbolQuery query;
  if (!takes_position) {
    query.name = args.nonempty_text("symbol");
    return query;
  }
  const std::optional<std::string> name = args.optional_text("symbol");
  const std::optional<std::string> path = args.optional_text("path");
  const std::optional<std::int64_t> line = args.optional_integer("line");
  const std::optional<std::int64_t> character = args.optional_integer("character");
  // Binding refused the rest: no symbol nor path and line, line without
  // path, character without line, a line before 1 or a negative character.
  if (name) query.name = args.nonempty_text("symbol");
  if (path) query.path = repo_relative_path(snapshot.repo, *path);
  if (line) {
    // No file the snapshot holds has that many lines.
    if (*line > INT32_MAX) throw no_such_line(query.path, *line);
    query.line = static_cast<std::int32_t>(*line - 1);
  }
  if (character && !name) {
    query.character = static_cast<std::int32_t>(std::min<std::int64_t>(*character, INT32_MAX));
  }
  return query;
}

Json query_json(const SymbolQuery& query) {
  if (query.path.empty()) return {{"query", query.name}};
  Json asked = Json::object();
  if (!query.name.empty()) asked["symbol"] = query.name;
  asked["path"] = query.path;
  if (query.line) asked["line"] = *query.line + 1;
  if (query.character) asked["character"] = *query.character;
  return {{"query", std::move(asked)}};
}

void prepare_name_resolution(sqlite::Database& db, const RepoSnapshot& snapshot) {
  // A name that matches nothing takes every way a lookup can take.
  std::optional<std::string> note;
  name_matches(db, snapshot, "dravik_prepares_no_such_name", note);
}

Resolution resolve_symbol(sqlite::Database& db, const RepoSnapshot& snapshot,
                          const SymbolQuery& query) {
  if (query.is_position()) return resolve_position(db, snapshot, query);
  if (!query.path.empty()) return resolve_in_file(db, snapshot, query);
  const std::string& name = query.name;
  Resolution resolution;
  if (snapshot.has_scip && in_global_symbols(db, name)) {
    resolution.matches.push_back(scip_symbol_match(db, name));
    return resolution;
  }
  if (snapshot.has_syntax && name.starts_with("syntax:")) {
    if (auto row = declbase::get_syntax_symbol(db, name)) {
      CodeContext code(snapshot, db);
      resolution.matches.push_back(syntax_symbol_match(db, code, *row));
      return resolution;
    }
  }
  resolution.matches = name_matches(db, snapshot, name, resolution.note);
  if (resolution.matches.empty()) {
    // A SCIP symbol of another version of its package: its descriptors still
    // name it.
    if (const auto parsed = symbols::parse_symbol(name)) {
      const std::string descriptors = parsed->qualified_name();
      resolution.matches = name_matches(db, snapshot, descriptors, resolution.note);
      resolution.note = "not in this index (SCIP symbols carry their package's version): read as " +
                        text::quoted(descriptors);
    }
  }
  if (resolution.matches.empty()) nothing_named(db, snapshot, name);
  if (const SymbolMatch& best = resolution.matches.front(); !best.rank.exact_case) {
    const std::string changed = "nothing is named " + text::quoted(name) +
                                " with that case — answered " + text::quoted(best.qualified_name) +
                                ", named in another case";
    resolution.note = resolution.note ? *resolution.note + " — " + changed : changed;
  }
  return resolution;
}

std::optional<SymbolMatch> scip_symbol_for_best(sqlite::Database& db,
                                                const Resolution& resolution) {
  const SymbolMatch& best = resolution.matches.front();
  if (best.source == "scip") return best;
  if (auto defined = scip_definition_at(db, best.path, best.range, best.qualified_name)) {
    return defined;
  }
  // An installed copy of the repository's code that SCIP indexed in its
  // place: named alike, nested alike.
  for (const SymbolMatch& match : resolution.matches) {
    if (match.source == "scip" && !match.defined_here() && match.kind == best.kind &&
        match.rank.nesting == best.rank.nesting &&
        ("." + match.qualified_name).ends_with("." + best.qualified_name)) {
      return match;
    }
  }
  return std::nullopt;
}

Json match_symbol_json(const SymbolMatch& match) {
  return {{"symbol", match.symbol},
          {"name", match.name},
          {"kind", match_kind(match)},
          {"qualifiedName", match.qualified_name}};
}

void throw_syntax_only(const RepoSnapshot& snapshot, const SymbolMatch& match,
                       std::string_view tool) {
  const std::string known = text::quoted(match.qualified_name) + " (" + match.path + ":" +
                            std::to_string(match.range.start_line + 1) +
                            ") is known only from the syntax baseline, which records no uses";
  if (snapshot.pending && pending_file(*snapshot.pending, match.path)) {
    throw ToolInputError(known + " — precise navigation (SCIP) of " + match.path +
                         " in the snapshot of " + git::short_sha(snapshot.pending->commit) +
                         " follows its publication (" + scip_run_text(*snapshot.pending) +
                         "): " + std::string(tool) +
                         " answers for it once getIndexStatus says scipState "
                         "\"available\"; meanwhile searchCode finds its uses as text");
  }
  throw ToolInputError(known + unbuilt_reason(snapshot.unbuilt, match.path) + " — " +
                       std::string(tool) +
                       " needs a symbol SCIP indexed; searchCode finds its uses as text");
}

void add_other_matches(Json& answer, const Resolution& resolution, const SymbolMatch& chosen,
                       CodeContext& code) {
  if (resolution.note) answer["resolvedAs"] = *resolution.note;
  if (resolution.by_name) answer["matchedBy"] = "name";
  if (resolution.matched_by) answer["matchedBy"] = *resolution.matched_by;
  if (resolution.matches.size() < 2) return;
  std::vector<SymbolMatch> others;
  std::size_t total = resolution.matches.size();
  for (std::size_t i = 1; i < resolution.matches.size(); ++i) {
    const SymbolMatch& other = resolution.matches[i];
    // A constructor the compiler supplies (a Java class declaring none) is
    // defined nowhere and stands with the chosen class: nothing to offer.
    if (!other.defined_here() && symbols::constructed_class(other.symbol) == chosen.symbol) {
      --total;
    } else if (other.symbol != chosen.symbol) {
      others.push_back(other);
    }
  }
  if (others.empty()) return;
  answer["otherMatches"] = match_list_json(others, OTHER_MATCH_LIMIT, code);
  answer["totalMatches"] = total;
  // Overloads are symbols apart: an answer about one says nothing of the
  // uses or calls of the others.
  const auto overloads = std::count_if(others.begin(), others.end(), [&](const SymbolMatch& other) {
    return other.kind == symbols::DescriptorKind::METHOD &&
           other.qualified_name == chosen.qualified_name;
  });
  if (overloads > 0 && chosen.kind == symbols::DescriptorKind::METHOD && chosen.defined_here()) {
    answer["overloadNote"] =
        text::quoted(chosen.qualified_name) + " names " + std::to_string(overloads + 1) +
        " overloads: this answer is about the one at " + chosen.path + ":" +
        std::to_string(chosen.range.start_line + 1) +
        " alone, and the others are in otherMatches — ask with the symbol of one, or with its "
        "path and line, for its own answer";
  }
}

}  // namespace dravik::server
