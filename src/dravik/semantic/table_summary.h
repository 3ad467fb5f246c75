// What a repository's vector table holds, in brief: written into the table's
// directory with the table itself, so that the status readers (the status
// command, getIndexStatus, the dashboard's repository detail) learn it from
// one small file, without the semantic runtime and without the table's rows.
//
// The file "summary.json" sits in "<lancedb_dir>/<slug>.lance/" beside the
// rows; a table replaced whole replaces its summary with it. Plain file I/O;
// safe from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "dravik/base/json.h"

namespace dravik::semantic {

struct TableSummary {
  std::int64_t chunks = 0;
  // Chunks longer than the model's sequence limit, which encoding cut;
  // nullopt when they could not be counted.
  std::optional<std::int64_t> truncated;
  std::string model;  // "<name>@<revision>"
  // Set on a partial table: one that a first embedding installs while it
  // runs, holding the rows of the files embedded so far; the chunks the
  // whole table will hold.
  std::optional<std::int64_t> expected_chunks;
  // The model cache the run that wrote the table read its model from
  // (embeddings::hub_cache_dir()); nullopt for a table written before it
  // was recorded.
  std::optional<std::string> model_cache;

  bool operator==(const TableSummary&) const = default;
};

// The summary's file name inside the table directory; the store writes it
// (table_files.h) as the text of table_summary_json().
inline constexpr const char* TABLE_SUMMARY_FILE = "summary.json";

// The summary of the table of `slug` under `lancedb_dir`; nullopt when there
// is no table, or its summary is missing (a table written before summaries
// were kept) or unreadable.
std::optional<TableSummary> read_table_summary(const std::filesystem::path& lancedb_dir,
                                               const std::string& slug);

// {"chunks", "truncated" (null when not counted), "model",
// "expectedChunks" for a partial table, and "modelCache" when known}, or
// null for no summary.
Json table_summary_json(const std::optional<TableSummary>& summary);

// The one sentence that says how many of `chunks` chunks the model cut at
// its token limit (nullopt: not measured) and what that means for an
// answer; the index run, status, getIndexStatus and the dashboard all say it.
std::string truncation_note(std::optional<std::int64_t> truncated, std::int64_t chunks);

}  // namespace dravik::semantic
