// The files of a repository that its live zoekt shards hold without their
// text (zoekt_skip_reason(): too large, binary, too many distinct
// trigrams), so that a search finds nothing in them. The run that builds
// the shards reads them from the shards (less the documents a later delta
// replaced) and keeps the count and the first of them in the shard record
// (zoekt/reuse.h), where the run's summary, `status`, getIndexStatus and
// the dashboard read them without a search server. Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dravik/base/json.h"
#include "dravik/config/config.h"
#include "dravik/foreman/zoekt/shard_metadata.h"

namespace dravik::foreman {

// How many files the record names; it counts them all.
inline constexpr std::size_t TEXT_SEARCH_SKIPS_NAMED = 50;

struct TextSearchSkips {
  std::int64_t count = 0;
  // At most TEXT_SEARCH_SKIPS_NAMED: the text files (too large, too many
  // trigrams) before the binary ones, which no one expects to search, each
  // group by path.
  std::vector<ZoektSkippedDocument> first;

  bool operator==(const TextSearchSkips&) const = default;
};

// `documents` counted, ordered and cut as TextSearchSkips::first says.
TextSearchSkips text_search_skips(std::vector<ZoektSkippedDocument> documents);

Json text_search_skips_json(const TextSearchSkips& skips);
// Throws on a value text_search_skips_json() did not write.
TextSearchSkips text_search_skips_from_json(const Json& value);

// What the record of the slug's live shards says; nullopt when there is no
// record, or it was written before records kept the list.
std::optional<TextSearchSkips> live_text_search_skips(const std::string& slug,
                                                      const config::Root& root = std::nullopt);

}  // namespace dravik::foreman
