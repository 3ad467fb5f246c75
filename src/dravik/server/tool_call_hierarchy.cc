// callHierarchy: callers and callees of a symbol, level by level, each with
// the place of its definition and its call sites with their code. A caller
// of any symbol that names the asked definition (definition_group) is a
// caller of the definition, and so is a caller of a member it overrides
// (query/override_family.h), whose call may run the override. The callers
// of a class are those of all its constructors, those of a constructor its
// own: overloads stay apart. A callee is
// shown as the repository's own symbol when it names one of its
// definitions. A neighbour with more sites than one entry shows is listed
// once per slice of them, so that paging reaches every site. Asked about
// what is no function, an answer that lists nothing says why.
#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <tuple>

#include "dravik/query/calls.h"
#include "dravik/query/override_family.h"
#include "dravik/server/agent_tools.h"
#include "dravik/server/tool_hierarchy.h"
#include "dravik/server/tool_json.h"
#include "dravik/server/wrong_kind_notes.h"
#include "dravik/symbols/class_constructor.h"
#include "dravik/symbols/descriptor_kind.h"
#include "dravik/symbols/same_definition.h"
#include "dravik/unpacker/line_columns.h"

namespace dravik::server {
namespace {

// The most reference sites examined for one node's neighbours.
constexpr std::size_t kSitesPerNode = 20'000;
// The call sites one entry shows; a neighbour with more has an entry per
// slice, "siteOffset" telling where its slice starts.
constexpr std::size_t kSitesPerEntry = 40;

// Adds "siteCount", "siteOffset" (past the first slice) and "sites" to
// `node`: the sites of `group` from `first` on, at most kSitesPerEntry, with
// their code, "path" only for a site in another file than the node's.
void add_sites(Json& node, const query::CallGroup& group, std::size_t first, CodeContext& code) {
  const std::string node_path = node.value("path", "");
  Json out = Json::array();
  for (std::size_t i = first; i < group.sites.size() && i < first + kSitesPerEntry; ++i) {
    const query::CallSite& site = group.sites[i];
    Json entry = position_json(site.document.path, site.range);
    if (site.document.path == node_path) entry.erase("path");
    if (auto line = code.code_line(site.document.path, site.range.start_line)) {
      entry["code"] = std::move(*line);
    }
    out.push_back(std::move(entry));
  }
  node["siteCount"] = group.sites.size();
  if (first > 0) node["siteOffset"] = first;
  node["sites"] = std::move(out);
}

// Whether the call at `site` (a TypeScript position, in UTF-16 code units)
// goes through `super` (`super.m()`): it runs the member named, never an
// override of it. False when the line cannot be read.
bool through_super(CodeContext& code, const query::CallSite& site) {
  const std::optional<std::string_view> line =
      code.source_line(site.document.path, site.range.start_line);
  if (!line) return false;
  const std::optional<std::int32_t> byte =
      unpacker::LineColumns(*line, unpacker::ColumnUnit::utf16_units)
          .byte_column(0, site.range.start_character);
  std::string_view before = line->substr(0, byte.value_or(line->size()));
  while (!before.empty() && (before.back() == ' ' || before.back() == '\t'))
    before.remove_suffix(1);
  return before.ends_with("super.") || before.ends_with("super?.");
}

// The calls of the member `overridden` that may run an override of it: all
// but those through `super`.
query::CallList dispatched_calls(sqlite::Database& db, CodeContext& code,
                                 const std::string& overridden) {
  query::CallList calls = query::incoming_calls(db, overridden, kSitesPerNode);
  for (query::CallGroup& group : calls.groups) {
    std::erase_if(group.sites,
                  [&](const query::CallSite& site) { return through_super(code, site); });
  }
  std::erase_if(calls.groups, [](const query::CallGroup& group) { return group.sites.empty(); });
  return calls;
}

// Appends the entries of one neighbour to `out`: one per slice of its
// sites, each rendered by `render(group, first site)`.
template <class Render>
void add_entries(std::vector<HierarchyNeighbour>& out, const std::string& symbol,
                 const std::string& path, query::CallGroup group, Render render) {
  const auto shared = std::make_shared<const query::CallGroup>(std::move(group));
  for (std::size_t first = 0; first < shared->sites.size(); first += kSitesPerEntry) {
    out.push_back({symbol, path, [render, shared, first] { return render(*shared, first); }});
  }
}

// A caller: the definition around the sites, or the file's own code, named
// by the file's path; with the sites from `first` on.
Json caller_json(sqlite::Database& db, CodeContext& code, const query::CallGroup& group,
                 std::size_t first, bool with_symbols) {
  Json node;
  if (group.top_level_of) {
    const std::string& path = group.top_level_of->path;
    node = {{"name", path},
            {"kind", symbols::to_string(symbols::DescriptorKind::NAMESPACE)},
            {"qualifiedName", path},
            {"path", path},
            {"note", "code outside every definition of the file"}};
  } else {
    node = definition_node(db, code, group.symbol, with_symbols);
  }
  add_sites(node, group, first, code);
  return node;
}

// Renders a caller group for add_entries.
auto caller_renderer(sqlite::Database& db, CodeContext& code, bool with_symbols) {
  return [&db, &code, with_symbols](const query::CallGroup& group, std::size_t first) {
    return caller_json(db, code, group, first, with_symbols);
  };
}

// The calls of every symbol of `symbols`, one group per caller or callee as
// `key` names it (code outside every definition: one group per file), in
// order of first appearance.
template <class Calls, class Key>
std::vector<query::CallGroup> merged_calls(const std::vector<std::string>& symbols, Calls calls,
                                           Key key) {
  std::vector<query::CallGroup> merged;
  std::map<std::string, std::size_t> index;
  std::set<std::size_t> grown;
  for (const std::string& symbol : symbols) {
    for (query::CallGroup& group : calls(symbol).groups) {
      group.symbol = key(group.symbol);
      const std::string at =
          group.symbol.empty() ? "\n" + group.sites.front().document.path : group.symbol;
      auto [found, inserted] = index.try_emplace(at, merged.size());
      if (inserted) {
        merged.push_back(std::move(group));
      } else {
        auto& sites = merged[found->second].sites;
        sites.insert(sites.end(), group.sites.begin(), group.sites.end());
        grown.insert(found->second);
      }
    }
  }
  // The sites of a caller that several symbols' calls merged, in place order.
  for (std::size_t at : grown) {
    std::sort(merged[at].sites.begin(), merged[at].sites.end(),
              [](const query::CallSite& a, const query::CallSite& b) {
                return std::tie(a.document.path, a.range.start_line, a.range.start_character) <
                       std::tie(b.document.path, b.range.start_line, b.range.start_character);
              });
  }
  return merged;
}

ListNeighbours call_neighbours(sqlite::Database& db, CodeContext& code, bool with_symbols) {
  return [&db, &code, with_symbols](const std::string& symbol, std::string_view direction) {
    std::vector<HierarchyNeighbour> out;
    if (direction == "incoming") {
      // A call through the type of what a member overrides may run it,
      // unless it goes through `super`.
      std::vector<std::string> called = symbols::constructed_class(symbol)
                                            ? symbols::same_definition_symbols(db, symbol)
                                            : definition_group(db, symbol);
      const std::vector<std::string> overridden = query::overridden_members(db, symbol);
      called.insert(called.end(), overridden.begin(), overridden.end());
      for (query::CallGroup& group : merged_calls(
               called,
               [&](const std::string& each) {
                 return std::find(overridden.begin(), overridden.end(), each) == overridden.end()
                            ? query::incoming_calls(db, each, kSitesPerNode)
                            : dispatched_calls(db, code, each);
               },
               [](const std::string& caller) { return caller; })) {
        const std::string path =
            group.caller ? group.caller->document.path : group.sites.front().document.path;
        const std::string caller_symbol = group.symbol;
        add_entries(out, caller_symbol, path, std::move(group),
                    caller_renderer(db, code, with_symbols));
      }
      return out;
    }
    const auto callee = [&db, &code, with_symbols](const query::CallGroup& group,
                                                   std::size_t first) {
      Json node = definition_node(db, code, group.symbol, with_symbols);
      add_sites(node, group, first, code);
      return node;
    };
    for (query::CallGroup& group : merged_calls(
             {symbol},
             [&](const std::string& each) {
               return query::outgoing_calls(db, each, kSitesPerNode);
             },
             [&](const std::string& callee) { return definition_group(db, callee).front(); })) {
      const std::string path = query::definition_path(db, group.symbol).value_or("");
      const std::string callee_symbol = group.symbol;
      add_entries(out, callee_symbol, path, std::move(group), callee);
    }
    return out;
  };
}

// The callers of a symbol local to `document`, within it.
ListNeighbours local_call_neighbours(sqlite::Database& db, CodeContext& code, bool with_symbols,
                                     const query::DocumentRef& document) {
  return
      [&db, &code, with_symbols, document](const std::string& symbol, std::string_view direction) {
        std::vector<HierarchyNeighbour> out;
        if (direction != "incoming") return out;
        for (query::CallGroup& group :
             query::incoming_calls_in_document(db, document, symbol, kSitesPerNode).groups) {
          const std::string caller_symbol = group.symbol;
          add_entries(out, caller_symbol, document.path, std::move(group),
                      caller_renderer(db, code, with_symbols));
        }
        return out;
      };
}

void call_notes(sqlite::Database&, Json& answer) {
  if (std::string note = no_calls_note(answer); !note.empty()) answer["note"] = std::move(note);
}

}  // namespace

Json call_hierarchy(ToolServer& tools, const ToolArguments& args) {
  return hierarchy_answer(tools, args,
                          {.name = "callHierarchy",
                           .relations = "calls",
                           .directions = CALL_DIRECTIONS,
                           .neighbours = &call_neighbours,
                           .notes = &call_notes,
                           .local_neighbours = &local_call_neighbours,
                           .unresolved_direction = "incoming",
                           .unresolved_uses = "calls"});
}

}  // namespace dravik::server
