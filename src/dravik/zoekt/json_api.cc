/*
 * Turns JSON request bodies into search and list answers. read_request checks the body and yields
 * a query text and SearchLimits; the query is compiled and run against the shard set's current
 * snapshot, and the result is shaped into compact JSON. Every QueryError, whether from the body,
 * the parser or compilation, becomes a 400 answer carrying its message; any other exception passes
 * to the caller.
 */
#include "dravik/zoekt/json_api.h"

#include "dravik/base/base64.h"

#include "dravik/base/json.h"

namespace dravik::zoekt {
namespace {

const json::DumpOptions kCompact{.compact = true, .ensure_ascii = false};

ApiAnswer rejected(const std::string& message) {
  return {400, json::dump(Json{{"Error", message}}, kCompact)};
}

struct Request {
  std::string query;
  SearchLimits limits;
};

// Absent or null yields `absent`; a fraction, a text or a negative number throws QueryError, so a
// limit is never negative.
std::int64_t option(const Json& options, const char* name, std::int64_t absent) {
  const auto found = options.find(name);
  if (found == options.end() || found->is_null()) return absent;
  if (!found->is_number_integer() || found->get<std::int64_t>() < 0) {
    throw QueryError(std::string("\"") + name + "\" must be a whole number, 0 or more");
  }
  return found->get<std::int64_t>();
}

// Throws QueryError for a body that is not a request object.
Request read_request(const std::string& body) {
  Json parsed;
  try {
    parsed = json::parse(body);
  } catch (const ValueError& error) {
    throw QueryError(std::string("request is not JSON: ") + error.what());
  }
  if (!parsed.is_object()) throw QueryError("request is not a JSON object");
  const auto query = parsed.find("Q");
  if (query == parsed.end() || !query->is_string()) throw QueryError("\"Q\" must be a text");
  Request request{query->get<std::string>(), {}};
  const auto options = parsed.find("Opts");
  // Limits are read only when Opts is given; otherwise request.limits keeps SearchLimits' own
  // defaults.
  if (options != parsed.end() && !options->is_null()) {
    if (!options->is_object()) throw QueryError("\"Opts\" must be an object");
    // Here 0 means no limit, so an Opts without MaxDocDisplayCount shows every file.
    request.limits.max_files = option(*options, "MaxDocDisplayCount", 0);
    request.limits.max_lines = option(*options, "MaxMatchDisplayCount", 0);
    request.limits.max_matches =
        option(*options, "TotalMaxMatchCount", DEFAULT_TOTAL_MAX_MATCH_COUNT);
  }
  return request;
}

Json line_json(const LineMatch& line) {
  Json fragments = Json::array();
  for (const LineFragment& fragment : line.fragments) {
    fragments.push_back({{"LineOffset", fragment.line_offset},
                         {"Offset", fragment.offset},
                         {"MatchLength", fragment.length}});
  }
  // Base64 lets any bytes of the line, valid UTF-8 or not, travel inside a JSON string.
  return {{"LineNumber", line.line_number},
          {"Line", base64_encode(line.line)},
          {"FileName", line.file_name},
          {"LineFragments", std::move(fragments)}};
}

Json result_json(const SearchResult& result) {
  // Starts as null, so a result with no files answers "Files": null, as the API documents.
  Json files = nullptr;
  for (const FileMatch& file : result.files) {
    Json lines = Json::array();
    for (const LineMatch& line : file.lines) lines.push_back(line_json(line));
    files.push_back({{"Repository", file.repository},
                     {"FileName", file.path},
                     {"Version", file.version},
                     {"LineMatches", std::move(lines)}});
  }
  return {{"Result",
           {{"Files", std::move(files)},
            {"Stats",
             {{"MatchCount", result.stats.match_count},
              {"FileCount", result.stats.file_count},
              {"FilesConsidered", result.stats.files_considered},
              {"MatchLimitHit", result.stats.match_limit_hit}}}}}};
}

}  // namespace

ApiAnswer answer_search(const std::string& request_body, ShardSet& shard_set) {
  try {
    const Request request = read_request(request_body);
    // Compiling can also throw QueryError, for instance for a bad regular expression, which lands
    // in the same 400 answer.
    const CompiledQuery query(request.query);
    return {200,
            json::dump(result_json(search(shard_set.current(), query, request.limits)), kCompact)};
  } catch (const QueryError& error) {
    return rejected(error.what());
  }
}

ApiAnswer answer_list(const std::string& request_body, ShardSet& shard_set) {
  try {
    const Request request = read_request(request_body);
    const CompiledQuery query(request.query);
    Json repos = Json::array();
    for (const RepositoryListing& listing : list_repositories(shard_set.current(), query)) {
      repos.push_back(
          {{"Repository",
            {{"Name", listing.name},
             {"Branches", Json::array({{{"Name", "HEAD"}, {"Version", listing.commit}}})}}},
           {"Stats",
            {{"Documents", listing.documents},
             {"ContentBytes", listing.content_bytes},
             {"Shards", listing.shards}}}});
    }
    return {200, json::dump(Json{{"List", {{"Repos", std::move(repos)}}}}, kCompact)};
  } catch (const QueryError& error) {
    return rejected(error.what());
  }
}


}  // namespace dravik::zoekt
