// searchCode and semanticSearch: the text search over the zoekt shards and
// the hybrid search of one repository.
#include <algorithm>
#include <map>
#include <optional>

#include "dravik/base/text.h"
#include "dravik/jobs/build_lock.h"
#include "dravik/search/literal_first.h"
#include "dravik/search/out_of_step.h"
#include "dravik/search/phrase_escapes.h"
#include "dravik/search/zoekt_repo_documents.h"
#include "dravik/search/zoekt_search.h"
#include "dravik/semantic/records.h"
#include "dravik/server/agent_tools.h"
#include "dravik/server/answer_page.h"
#include "dravik/server/code_context.h"
#include "dravik/server/query_hint.h"
#include "dravik/server/repo_path.h"
#include "dravik/server/semantic_binding.h"
#include "dravik/server/semantic_status.h"
#include "dravik/server/text_search_notes.h"
#include "dravik/server/tool_json.h"
#include "dravik/server/tool_repo.h"
#include "dravik/server/tool_server.h"
#include "dravik/server/tree_file.h"
#include "dravik/server/unsearched_files.h"

namespace dravik::server {
namespace {

constexpr std::string_view kRejected = "zoekt rejected the query: ";
// How many refused terms of one query are made literal text.
constexpr std::size_t kLiteralRetries = 8;

// True when zoekt keeps no name for a file at `path`: one that holds a
// control character (a line break, a tab).
bool unnamed_by_zoekt(std::string_view path) {
  return std::any_of(path.begin(), path.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// zoekt answers "" for the path of a file whose name holds a control
// character: each such hit is given the snapshot's file of such a name whose
// line in the working tree holds the hit's text, when exactly one does.
void name_unnamed_hits(ToolServer& tools, std::vector<search::ZoektHit>& hits) {
  std::map<std::string, std::vector<search::ZoektHit*>> by_repo;
  for (search::ZoektHit& hit : hits) {
    if (hit.path.empty() && hit.line_number > 0) by_repo[hit.repo].push_back(&hit);
  }
  for (const auto& [slug, unnamed] : by_repo) {
    std::optional<RepoSnapshot> snapshot;
    try {
      snapshot = open_repo_snapshot(tools, slug);
    } catch (const ToolInputError&) {
      continue;
    }
    if (!snapshot->has_syntax) continue;
    snapshot->conn->use([&](sqlite::Database& db) {
      std::vector<std::string> candidates;
      sqlite::Statement paths = db.prepare("SELECT file_path FROM syntax_files");
      while (paths.step()) {
        if (unnamed_by_zoekt(paths.column_text(0))) candidates.push_back(paths.column_text(0));
      }
      const ConfinedPath root = confine_to_repo(snapshot->repo.path, ".");
      for (search::ZoektHit* hit : unnamed) {
        std::optional<std::string> found;
        for (const std::string& path : candidates) {
          const Fd file = open_regular_below(root.root, path);
          if (!file.is_open()) continue;
          FileLine line = read_line(file.get(), hit->line_number - 1);
          if (line.status != FileLine::Status::found ||
              search::hit_line_text(line.text + "\n") != hit->line_text) {
            continue;
          }
          if (found) {
            found.reset();
            break;
          }
          found = path;
        }
        if (found) hit->path = *found;
      }
    });
  }
}

// The qualified name of the definition around each of `hits`, by index,
// from each repository's live snapshot; none for a hit whose repository has
// no snapshot or whose line lies outside every definition. `asked` is the
// registry row of the repository the query named, when it named one.
std::vector<std::optional<std::string>> enclosing_names(
    ToolServer& tools, const std::vector<const search::ZoektHit*>& hits,
    const std::optional<registry::RegisteredRepo>& asked) {
  std::vector<std::optional<std::string>> names(hits.size());
  std::map<std::string, std::vector<std::size_t>> by_repo;
  for (std::size_t i = 0; i < hits.size(); ++i) by_repo[hits[i]->repo].push_back(i);
  for (const auto& [slug, indexes] : by_repo) {
    std::optional<RepoSnapshot> snapshot;
    try {
      snapshot = asked && asked->slug == slug ? open_repo_snapshot(tools, *asked)
                                              : open_repo_snapshot(tools, slug);
    } catch (const ToolInputError&) {
      continue;  // removed or never published since the shards were built
    }
    snapshot->conn->use([&](sqlite::Database& db) {
      CodeContext code(*snapshot, db);
      for (std::size_t i : indexes) {
        const search::ZoektHit& hit = *hits[i];
        const std::size_t indent = hit.line_text.find_first_not_of(" \t");
        names[i] = code.enclosing_name(hit.path, hit.line_number - 1,
                                       indent == std::string::npos ? 0 : indent);
      }
    });
  }
  return names;
}

// `hits` led by the lines that spell `query` whole, as zoekt finds them
// searched as one literal phrase; each line once. The phrase's search
// failing leaves `hits` as they are.
void put_whole_lines_first(const std::string& zoekt_url, const std::optional<std::string>& repo,
                           const std::string& query, std::vector<search::ZoektHit>& hits) {
  std::vector<search::ZoektHit> whole;
  try {
    whole = search::search_zoekt(zoekt_url, search::zoekt_query(repo, literal_phrase(query))).hits;
  } catch (const search::ZoektUnavailableError&) {
    return;
  }
  const auto same_line = [](const search::ZoektHit& a, const search::ZoektHit& b) {
    return a.repo == b.repo && a.path == b.path && a.line_number == b.line_number;
  };
  for (search::ZoektHit& hit : hits) {
    if (std::none_of(whole.begin(), whole.end(),
                     [&](const search::ZoektHit& first) { return same_line(first, hit); })) {
      whole.push_back(std::move(hit));
    }
  }
  hits = std::move(whole);
}

// False only when the server is sure it holds no shards of `repo`.
bool has_text_index(const std::string& zoekt_url, const std::string& repo) {
  try {
    return search::zoekt_repo_documents(zoekt_url, repo).has_value();
  } catch (const std::exception&) {
    return true;
  }
}

// The longest code of a semantic result, in characters; a longer one is cut
// and says so.
constexpr std::size_t kResultCodeChars = 1500;

}  // namespace

Json search_code(ToolServer& tools, const ToolArguments& args) {
  const std::string& query = args.nonempty_text("query");
  const std::optional<std::string> repo = args.optional_text("repo");
  const PageRequest page = page_request(args);
  // Only a registered name reaches the query.
  std::optional<registry::RegisteredRepo> asked;
  if (repo) asked = registered_repo(tools, *repo);
  // A term that is no valid regular expression is searched for as the text
  // it spells, one refused term after another; a query zoekt cannot parse
  // at all (an unbalanced parenthesis or quote) as the whole text it spells.
  std::string sent = query;
  std::vector<std::string> problems;
  std::optional<std::string> unparsed;
  search::ZoektSearchResult result;
  const std::string zoekt_url = tools.zoekt().ensure_running();
  for (;;) {
    try {
      result = search::search_zoekt(zoekt_url, search::zoekt_query(repo, sent));
      break;
    } catch (const search::ZoektUnavailableError& e) {
      const std::string_view message = e.what();
      if (!message.starts_with(kRejected)) throw;
      const std::string_view reason = message.substr(kRejected.size());
      std::optional<std::string> literal = literal_query(sent, reason);
      if (literal && problems.size() < kLiteralRetries) {
        problems.push_back(regex_problem(reason));
        sent = std::move(*literal);
        continue;
      }
      if (unparsed) {
        throw ToolInputError(std::string(message) + " — " + rejected_query_hint(sent, reason));
      }
      unparsed = std::string(reason);
      sent = literal_phrase(query);
    }
  }
  // zoekt sends the lines of the files it ranks first: when it cannot send
  // them all, the lines that spell a code-like query whole (`function
  // parse(`: the definitions) are asked for on their own and lead.
  if (!unparsed && result.total_matches > static_cast<std::int64_t>(result.hits.size()) &&
      reads_as_code_line(query)) {
    put_whole_lines_first(zoekt_url, repo, query, result.hits);
  }
  name_unnamed_hits(tools, result.hits);
  // What the server sent, before lines of another commit are left out.
  const std::size_t received = result.hits.size();
  const std::vector<std::string> left_out = search::drop_out_of_step(
      result.hits, [&](const std::string& slug) { return tools.live_commit(slug); });
  // A query of its own "or r:..." reaches past the filter.
  std::vector<const search::ZoektHit*> hits;
  for (const search::ZoektHit& hit : result.hits) {
    if (!repo || hit.repo == *repo) hits.push_back(&hit);
  }
  search::put_literal_matches_first(hits, query);
  // Only the page's hits are placed in their definitions.
  const std::size_t first = std::min(page.offset, hits.size());
  const std::vector<const search::ZoektHit*> page_hits(
      hits.begin() + static_cast<std::ptrdiff_t>(first),
      hits.begin() + static_cast<std::ptrdiff_t>(std::min(hits.size(), first + page.limit)));
  const std::vector<std::optional<std::string>> enclosing =
      enclosing_names(tools, page_hits, asked);
  std::vector<std::size_t> order(hits.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  AnswerBudget budget;
  Json shown = render_page(order, page, budget, [&](std::size_t i) {
    const search::ZoektHit* hit = hits[i];
    Json entry = {{"repo", hit->repo},
                  {"path", hit->path},
                  {"line", hit->line_number},
                  {"code", trimmed_code_line(hit->line_text)}};
    if (const std::optional<std::string>& name = enclosing[i - first]) entry["enclosing"] = *name;
    return entry;
  });
  Json answer = {{"query", query}, {"repo", or_null(repo)}, {"hits", std::move(shown)}};
  if (unparsed) {
    answer["resolvedAs"] =
        "zoekt cannot parse the query (" + *unparsed + ") — searched for as literal text: " + sent;
  } else if (!problems.empty()) {
    answer["resolvedAs"] = "no valid regular expression (" + search::join_messages(problems) +
                           ") — searched for as literal text: " + sent;
  }
  answer.update(page_fields(hits.size(), page.offset, answer["hits"].size()));
  // The server counts every match but sends only the first lines.
  answer["matchCount"] = result.total_matches;
  if (result.total_matches > static_cast<std::int64_t>(received)) {
    answer["truncated"] = true;
    answer["note"] = "only the first " + std::to_string(received) + " of " +
                     std::to_string(result.total_matches) +
                     " matches can be listed — narrow the query (a phrase in quotes, f:, lang:, "
                     "-f:test)";
  }
  if (!left_out.empty()) answer["warning"] = search::join_messages(left_out);
  if (auto note = text_search_note(tools, repo, query, asked ? &*asked : nullptr)) {
    answer["freshnessNote"] = *note;
  }
  // What the query could match in files whose text the index left out.
  if (auto note = unsearched_note(unsearched_files(zoekt_url, repo, sent))) {
    answer["unsearchedNote"] = *note;
  }
  // A snapshot without shards: its run could not build them (before the
  // first snapshot the note above says why there is nothing).
  if (repo && received == 0 && tools.live_commit(*repo) && !has_text_index(zoekt_url, *repo)) {
    answer["warning"] = *repo +
                        " has no text index — its last index run could not build one "
                        "(getIndexStatus tells why); indexRepo builds it again";
  }
  return answer;
}

Json semantic_search_tool(ToolServer& tools, const ToolArguments& args) {
  const std::string& query = args.nonempty_text("query");
  const registry::RegisteredRepo repo = registered_repo(tools, args.text("repo"));
  const PageRequest page = page_request(args);
  const long long wanted = static_cast<long long>(page.offset + page.limit);
  Json answer;
  try {
    answer = search_repo_semantically(tools, bind_semantic_layer(), repo.slug, query, wanted);
  } catch (const semantic::NoSemanticIndexError&) {
    // An embedding under way or a failed one is told as getIndexStatus tells it.
    const Json side = semantic_status(repo.slug, tools.data_root());
    if (side["state"] == "in progress") {
      throw ToolInputError("no semantic index for " + text::quoted(repo.slug) + " yet — " +
                           side["note"].get<std::string>() +
                           "; searchCode and goToDefinition answer meanwhile");
    }
    if (side.contains("lastFailure")) {
      const Json& failure = side["lastFailure"];
      throw ToolInputError("no semantic index for " + text::quoted(repo.slug) + " — " +
                           failure_note({failure["reason"], failure["at"]}) +
                           "; searchCode finds text meanwhile");
    }
    // A run under way that builds the table answers once it is live;
    // another run is offered only when none is.
    const bool run_under_way = jobs::lock_state(repo.slug, tools.data_root()).held ||
                               jobs::embed_lock_state(repo.slug, tools.data_root()).held;
    if (run_under_way && repo.semantic_enabled) {
      throw ToolInputError("no semantic index for " + text::quoted(repo.slug) +
                           " yet — the index run under way builds one after the snapshot it "
                           "publishes (getIndexStatus tells how far it is); searchCode and "
                           "goToDefinition answer meanwhile");
    }
    throw ToolInputError("no semantic index for " + text::quoted(repo.slug) +
                         " — indexRepo with repo_path " + text::quoted(repo.path) +
                         " and semantic true builds one; searchCode finds text meanwhile");
  }
  if (!answer.contains("coverage") && answer["legs"]["vector"].contains("unanswered")) {
    // A first embedding with no table yet: none of its chunks answer, and
    // the note tells how far it has come, as getIndexStatus does.
    const Json side = semantic_status(repo.slug, tools.data_root());
    if (side.contains("progress")) {
      answer["coverage"] = {{"chunksEmbedded", 0},
                            {"chunksTotal", side["progress"]["chunksTotal"]}};
    }
    if (side.contains("note")) answer["note"] = side["note"];
  }
  std::vector<Json> results;
  for (Json& result : answer["results"]) {
    // The place as every other tool writes it, beside the names the
    // semantic layer gives it.
    result["path"] = result["filePath"];
    result["line"] = result["startLine"];
    if (result.contains("content") && result["content"].is_string()) {
      const std::string& content = result["content"].get_ref<const std::string&>();
      if (text::length(content) > kResultCodeChars) {
        result["content"] = text::slice(content, 0, kResultCodeChars) + "…";
        result["contentTruncated"] = true;
      }
    }
    results.push_back(std::move(result));
  }
  AnswerBudget budget;
  answer["results"] = render_page(results, page, budget, [](const Json& result) { return result; });
  answer.erase("total");
  const std::size_t shown = answer["results"].size();
  // Ranked by likeness, the results have no total: a full page may be
  // followed by another.
  const bool more =
      results.size() == static_cast<std::size_t>(wanted) || page.offset + shown < results.size();
  answer["offset"] = page.offset;
  answer["truncated"] = more;
  answer["nextOffset"] = more ? Json(page.offset + shown) : Json(nullptr);
  return answer;
}

}  // namespace dravik::server
