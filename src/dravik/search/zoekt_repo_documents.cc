/*
 * Asks zoekt-webserver's /api/list for one repository, chosen by an anchored query that matches
 * its name exactly, and returns the document count zoekt reports for it. exact_repo_query builds
 * the query, the POST goes out with the caller's timeout, and documents_of walks the parsed answer
 * to the entry of that name. HTTP failures become ZoektUnavailableError, and JSON errors and wrong
 * member types become ValueError; a repository zoekt does not list reads as nullopt.
 */
#include "dravik/search/zoekt_repo_documents.h"

#include <cstdio>

#include "dravik/base/json.h"
#include "dravik/base/text.h"
#include "dravik/search/answer_fields.h"
#include "dravik/search/http_exchange.h"

namespace dravik::search {
namespace {

// Takes the first entry whose Repository.Name equals `repo`; a matching entry without Stats or
// Documents gives nullopt, not a later entry's count.
std::optional<std::int64_t> documents_of(const Json& answer, std::string_view repo) {
  const Json* listing = detail::field(answer, "List");
  const Json* repos = listing ? detail::array_field(*listing, "Repos") : nullptr;
  if (repos == nullptr) return std::nullopt;
  for (const Json& entry : *repos) {
    const Json* repository = detail::field(entry, "Repository");
    const Json* name = repository ? detail::field(*repository, "Name") : nullptr;
    if (name == nullptr || !name->is_string() || name->get_ref<const std::string&>() != repo) {
      continue;
    }
    const Json* stats = detail::field(entry, "Stats");
    const Json* documents = stats ? detail::field(*stats, "Documents") : nullptr;
    if (documents == nullptr) return std::nullopt;
    if (!documents->is_number()) throw ValueError("zoekt answer: \"Documents\" is not a number");
    return documents->get<std::int64_t>();
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::int64_t> zoekt_repo_documents(std::string_view base_url, std::string_view repo,
                                                 const SearchOptions& options) {
  const std::string url = join_url(base_url, "/api/list");
  Json request = Json::object();
  request["Q"] = detail::exact_repo_query(repo);
  HttpAnswer answer;
  try {
    answer = http_post_json(url, json::dump(request), options.timeout_seconds);
    raise_for_status(answer, url);
  } catch (const HttpError& failure) {
    raise_from_current(
        ZoektUnavailableError("zoekt-webserver /api/list failed: " + std::string(failure.what())));
  }
  try {
    return documents_of(json::parse(answer.body), repo);
  } catch (const Json::exception& wrong_type) {
    throw ValueError(std::string("zoekt answer: ") + wrong_type.what());
  }
}

namespace detail {

// Each code point outside [A-Za-z0-9_-] becomes \x{hex}, so regex characters match literally, and
// ^...$ rules out names that only contain `repo`: "foo/bar" gives "r:^foo\x{2f}bar$".
std::string exact_repo_query(std::string_view repo) {
  std::string query = "r:^";
  for (const char32_t c : text::code_points(repo)) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '_' || c == '-';
    if (plain) {
      query += static_cast<char>(c);
    } else {
      char escaped[16];
      std::snprintf(escaped, sizeof escaped, "\\x{%x}", static_cast<unsigned>(c));
      query += escaped;
    }
  }
  query += '$';
  return query;
}

}  // namespace detail
}  // namespace dravik::search
