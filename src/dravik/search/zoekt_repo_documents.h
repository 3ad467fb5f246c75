// How many documents a running zoekt-webserver holds for one repository
// (POST /api/list), as its loaded shards say now.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dravik/search/zoekt_search.h"

namespace dravik::search {

// The document count of the repository named exactly `repo` (the slug its
// shards were built under), or nullopt when the server does not list it or
// lists it without a count. The listing is asked for with the anchored,
// escaped regular expression r:^<repo>$, so no other name can match.
// Throws ZoektUnavailableError "zoekt-webserver /api/list failed: ..." (with
// the HttpError as cause) for a failed exchange or a status outside 200..299;
// ValueError when a 2xx answer is not JSON of the expected shape.
std::optional<std::int64_t> zoekt_repo_documents(std::string_view base_url, std::string_view repo,
                                                 const SearchOptions& options = {});

namespace detail {
// A zoekt query term matching exactly the repository name `repo`: "r:^" and
// "$" around `repo`, with every code point outside [A-Za-z0-9_-] written as
// \x{h...}, so nothing in a name reads as a regular-expression or query
// metacharacter.
std::string exact_repo_query(std::string_view repo);
}  // namespace detail

}  // namespace dravik::search
