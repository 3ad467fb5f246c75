// callHierarchy: callers and callees of a symbol, level by level, each with
// the place of its definition and the first few call sites with their code.
#include "dravik/query/calls.h"
#include "dravik/server/agent_tools.h"
#include "dravik/server/tool_hierarchy.h"
#include "dravik/server/tool_json.h"
#include "dravik/symbols/descriptor_kind.h"

namespace dravik::server {
namespace {

// The most reference sites examined for one node's neighbours.
constexpr std::size_t kSitesPerNode = 20'000;
// The call sites shown per node; "siteCount" tells them all.
constexpr std::size_t kSitesShown = 3;

// The first sites of `group` with their code; "path" only for a site in
// another file than `node_path`.
Json sites_json(const query::CallGroup& group, const std::string& node_path, CodeContext& code) {
  Json out = Json::array();
  for (std::size_t i = 0; i < group.sites.size() && i < kSitesShown; ++i) {
    const query::CallSite& site = group.sites[i];
    Json entry = position_json(site.document.path, site.range);
    if (site.document.path == node_path) entry.erase("path");
    if (auto line = code.code_line(site.document.path, site.range.start_line)) {
      entry["code"] = std::move(*line);
    }
    out.push_back(std::move(entry));
  }
  return out;
}

// A caller: the definition around the sites, or the file's own code, named
// by the file's path.
Json caller_json(sqlite::Database& db, CodeContext& code, const query::CallGroup& group,
                 bool with_symbols) {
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
  node["siteCount"] = group.sites.size();
  node["sites"] = sites_json(group, node.value("path", ""), code);
  return node;
}

ListNeighbours call_neighbours(sqlite::Database& db, CodeContext& code, bool with_symbols) {
  return [&db, &code, with_symbols](const std::string& symbol, std::string_view direction) {
    std::vector<HierarchyNeighbour> out;
    if (direction == "incoming") {
      for (query::CallGroup& group : query::incoming_calls(db, symbol, kSitesPerNode).groups) {
        std::string path = group.caller ? group.caller->document.path : group.top_level_of->path;
        out.push_back(
            {group.symbol, std::move(path), [&db, &code, with_symbols, group = std::move(group)] {
               return caller_json(db, code, group, with_symbols);
             }});
      }
      return out;
    }
    for (query::CallGroup& group : query::outgoing_calls(db, symbol, kSitesPerNode).groups) {
      std::string path = query::definition_path(db, group.symbol).value_or("");
      out.push_back(
          {group.symbol, std::move(path), [&db, &code, with_symbols, group = std::move(group)] {
             Json node = definition_node(db, code, group.symbol, with_symbols);
             node["siteCount"] = group.sites.size();
             node["sites"] = sites_json(group, node.value("path", ""), code);
             return node;
           }});
    }
    return out;
  };
}

}  // namespace

Json call_hierarchy(ToolServer& tools, const ToolArguments& args) {
  return hierarchy_answer(tools, args, {"callHierarchy", CALL_DIRECTIONS, &call_neighbours});
}

}  // namespace dravik::server
