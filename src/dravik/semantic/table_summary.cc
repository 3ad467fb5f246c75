/*
 * Reads and writes the JSON summary kept beside a table. read_table_summary parses the file into a
 * TableSummary, table_summary_json writes the same keys back, and truncation_note turns the
 * truncated count into the sentence readers show. The reader and the writer must agree on keys and
 * on which keys may be absent.
 */
#include "dravik/semantic/table_summary.h"

#include <fstream>
#include <sstream>

namespace dravik::semantic {
std::optional<TableSummary> read_table_summary(const std::filesystem::path& lancedb_dir,
                                               const std::string& slug) {
  std::ifstream in(lancedb_dir / (slug + ".lance") / TABLE_SUMMARY_FILE, std::ios::binary);
  // A missing directory or file both give nullopt, which is how "no table" and "no summary" look
  // alike to callers.
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  // at() throws on a missing key and get<>() throws on a wrong type; both land in the catch and
  // give nullopt, just as text that is not JSON does.
  try {
    const Json value = json::parse(text.str());
    TableSummary summary;
    summary.chunks = value.at("chunks").get<std::int64_t>();
    // "truncated" must be present, or at() throws, but it may be null, which leaves the count
    // unmeasured.
    if (!value.at("truncated").is_null())
      summary.truncated = value["truncated"].get<std::int64_t>();
    summary.model = value.at("model").get<std::string>();
    // expectedChunks and modelCache may be absent; an absent key leaves the field nullopt.
    if (value.contains("expectedChunks")) {
      summary.expected_chunks = value["expectedChunks"].get<std::int64_t>();
    }
    if (value.contains("modelCache")) summary.model_cache = value["modelCache"].get<std::string>();
    return summary;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

Json table_summary_json(const std::optional<TableSummary>& summary) {
  // No summary becomes JSON null, not an empty object.
  if (!summary) return nullptr;
  Json value = Json::object();
  value["chunks"] = summary->chunks;
  // truncated is written even when unmeasured, as null, because read_table_summary demands the
  // key; the two optional keys below are written only when set, matching its contains() checks.
  value["truncated"] = summary->truncated ? Json(*summary->truncated) : Json(nullptr);
  value["model"] = summary->model;
  if (summary->expected_chunks) value["expectedChunks"] = *summary->expected_chunks;
  if (summary->model_cache) value["modelCache"] = *summary->model_cache;
  return value;
}

std::string truncation_note(std::optional<std::int64_t> truncated, std::int64_t chunks) {
  if (!truncated) return "how many chunks exceed the model's token limit was not measured";
  std::string note = std::to_string(*truncated) + " of " + std::to_string(chunks) +
                     " chunks exceed the embedding model's token limit";
  // 0 of 1200 gives only the count, while 5 of 1200 adds the warning that the rest of each cut
  // chunk is invisible to semantic search.
  if (*truncated > 0) {
    note +=
        " — only the beginning of each is embedded, so a semantic search cannot match what "
        "follows it (text search and the symbol tools still see all of it)";
  }
  return note;
}

}  // namespace dravik::semantic
