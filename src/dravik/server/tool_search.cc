// searchCode and semanticSearch: the text search over the zoekt shards and
// the hybrid search of one repository.
#include "dravik/search/out_of_step.h"
#include "dravik/search/zoekt_repo_documents.h"
#include "dravik/search/zoekt_search.h"
#include "dravik/server/agent_tools.h"
#include "dravik/server/semantic_binding.h"
#include "dravik/server/tool_json.h"
#include "dravik/server/tool_repo.h"
#include "dravik/server/tool_server.h"

namespace dravik::server {
namespace {

constexpr std::string_view kRejected = "zoekt rejected the query";

}  // namespace

Json search_code(ToolServer& tools, const ToolArguments& args) {
  const std::string& query = args.nonempty_text("query");
  const std::optional<std::string> repo = args.optional_text("repo");
  const auto limit = static_cast<std::size_t>(args.positive_at_most("limit", MAX_CODE_HITS));
  // Only a registered name reaches the query, anchored and escaped, so
  // "api" never matches "api_v2" and nothing in it reads as query syntax.
  if (repo) registered_repo(tools, *repo);
  const std::string full_query =
      repo ? search::detail::exact_repo_query(*repo) + " " + query : query;
  search::ZoektSearchResult result;
  try {
    result = search::search_zoekt(tools.zoekt().ensure_running(), full_query);
  } catch (const search::ZoektUnavailableError& e) {
    if (!std::string_view(e.what()).starts_with(kRejected)) throw;
    throw ToolInputError(e.what());
  }
  const std::vector<std::string> left_out = search::drop_out_of_step(
      result.hits, [&](const std::string& slug) { return tools.live_commit(slug); });
  Json hits = Json::array();
  bool truncated = result.total_matches > static_cast<std::int64_t>(result.hits.size());
  for (const search::ZoektHit& hit : result.hits) {
    // A query of its own "or r:..." reaches past the filter.
    if (repo && hit.repo != *repo) continue;
    if (hits.size() == limit) {
      truncated = true;
      break;
    }
    hits.push_back({{"repo", hit.repo},
                    {"path", hit.path},
                    {"line", hit.line_number},
                    {"text", hit.line_text}});
  }
  Json answer = {{"query", query},
                 {"repo", or_null(repo)},
                 {"hits", std::move(hits)},
                 {"total", result.total_matches},
                 {"truncated", truncated}};
  if (!left_out.empty()) answer["warning"] = search::join_messages(left_out);
  return answer;
}

Json semantic_search_tool(ToolServer& tools, const ToolArguments& args) {
  const std::string& query = args.nonempty_text("query");
  const std::string slug = registered_repo(tools, args.text("repo")).slug;
  const long long limit = args.positive_at_most("limit", MAX_SEMANTIC_HITS);
  return search_repo_semantically(tools, bind_semantic_layer(), slug, query, limit);
}

}  // namespace dravik::server
