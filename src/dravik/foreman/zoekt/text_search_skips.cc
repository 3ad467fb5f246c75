/*
 * Summarises the documents a slug's shards hold without their text, ordering them with non-binary
 * reasons first and then by path. The summary keeps the total count but names only the first
 * TEXT_SEARCH_SKIPS_NAMED documents. It converts to and from JSON {"count", "first"}, and
 * live_text_search_skips reads it from the slug's shard record.
 */
#include "dravik/foreman/zoekt/text_search_skips.h"

#include <algorithm>
#include <tuple>

#include "dravik/foreman/zoekt/reuse.h"

namespace dravik::foreman {

TextSearchSkips text_search_skips(std::vector<ZoektSkippedDocument> documents) {
  auto order = [](const ZoektSkippedDocument& doc) {
    // false sorts before true, so every reason other than "binary" comes first; the tuple holds a
    // reference, so paths are not copied.
    return std::tuple<bool, const std::string&>(doc.reason == "binary", doc.path);
  };
  std::sort(documents.begin(), documents.end(),
            [&](const auto& a, const auto& b) { return order(a) < order(b); });
  // The count is taken before truncation: with a limit of 10, 30 documents give count 30 and ten
  // named.
  TextSearchSkips skips{std::ssize(documents), std::move(documents)};
  if (skips.first.size() > TEXT_SEARCH_SKIPS_NAMED) skips.first.resize(TEXT_SEARCH_SKIPS_NAMED);
  return skips;
}

Json text_search_skips_json(const TextSearchSkips& skips) {
  Json first = Json::array();
  for (const ZoektSkippedDocument& doc : skips.first) {
    first.push_back({{"path", doc.path}, {"reason", doc.reason}});
  }
  return {{"count", skips.count}, {"first", std::move(first)}};
}

TextSearchSkips text_search_skips_from_json(const Json& value) {
  // at() throws on a missing key; the count is not checked against the length of "first".
  TextSearchSkips skips{value.at("count").get<std::int64_t>(), {}};
  for (const Json& doc : value.at("first")) {
    skips.first.push_back({doc.at("path").get<std::string>(), doc.at("reason").get<std::string>()});
  }
  return skips;
}

std::optional<TextSearchSkips> live_text_search_skips(const std::string& slug,
                                                      const config::Root& root) {
  std::optional<ShardRecord> record = read_shard_record(shard_record_path(slug, root));
  // The result is also nullopt when the record carries no skipped list.
  if (!record) return std::nullopt;
  return std::move(record->skipped);
}

}  // namespace dravik::foreman
