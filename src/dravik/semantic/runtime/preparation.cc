/*
 * Splits indexing into reused and new work before any embedding. prepare_semantic() compares the
 * stored table's identity with the model's, loads its rows only when they match, then walks the
 * repository and drops files with undecodable names, oversized files and skipped files. Each
 * admitted file is read from the run's capture when its entry has a hash, otherwise from disk. It
 * then either carries its stored rows unchanged or becomes an input, and inputs are ordered by
 * embedding_turn(). semantic_parse_paths() later picks the inputs whose languages are chunked
 * along definitions.
 */
#include "dravik/semantic/runtime/preparation.h"

#include <algorithm>
#include <unordered_map>

#include "dravik/base/text.h"
#include "dravik/chunker/admission.h"
#include "dravik/chunker/chunk.h"
#include "dravik/chunker/languages.h"
#include "dravik/chunker/limits.h"
#include "dravik/chunker/source_files.h"
#include "dravik/declbase/capture.h"
#include "dravik/embeddings/embedding_model.h"
#include "dravik/semantic/runtime/damaged_table.h"
#include "dravik/semantic/runtime/encoder_identity.h"
#include "dravik/semantic/runtime/source_bytes.h"
#include "dravik/semantic/runtime/store.h"
#include "dravik/semantic/table_summary.h"
#include "dravik/symbols/test_paths.h"

namespace dravik::semantic {
namespace {

namespace fs = std::filesystem;

// Where one walked file's bytes come from, and their hash.
struct FileBytes {
  // The capture's source path when it records one, otherwise the walked path.
  fs::path source_path;
  std::string bytes;
  std::string file_hash;
  std::optional<declbase::CapturedFile> captured;
};

// A file is taken from the capture only when its entry has a hash. An entry without one falls back
// to reading the disk and hashing, and the result then carries no capture.
FileBytes read_walked_file(
    const fs::path& repo_path, const chunker::SourceFile& file,
    const std::unordered_map<std::string, const declbase::CapturedFile*>& captured_by_path) {
  auto found = captured_by_path.find(file.rel_path);
  if (found != captured_by_path.end() && found->second->file_hash) {
    const declbase::CapturedFile& captured = *found->second;
    return {captured.source_path.value_or(file.path), declbase::captured_bytes(repo_path, captured),
            *captured.file_hash, captured};
  }
  FileBytes read{file.path, read_source_bytes(file.path), "", std::nullopt};
  read.file_hash = chunker::hash_file(read.bytes);
  return read;
}

// When an input is embedded: the code of the project first (the answers a
// first embedding gives early are about it), then tests, then the rest
// (documentation and other text).
int embedding_turn(const SemanticInput& input) {
  if (!chunker::cut_along_definitions(input.language)) return 2;
  return symbols::is_test_path(input.file_path) ? 1 : 0;
}

}  // namespace

SemanticWork prepare_semantic(const fs::path& repo_path, const std::string& slug,
                              const PrepareOptions& options) {
  SemanticWork work;
  work.slug = slug;
  work.repo_path = repo_path;
  work.model = options.model ? options.model : &embeddings::default_model();
  work.store = std::make_shared<SemanticStore>(config::lancedb_dir(options.root));
  work.identity = encoder_identity(*work.model);
  work.vector_cache = config::vector_cache(slug, options.root);

  RowsByPath old_rows;
  bool whole_table = false;
  try {
    // A DamagedTableError from any of these reads leaves old_rows empty and whole_table false, so
    // every admitted file becomes an input.
    const std::optional<TableIdentity> stored = work.store->table_identity(slug);
    // Rows of a table with another identity are never loaded, so nothing is carried or reused from
    // it.
    if (stored == work.identity) old_rows = work.store->rows_by_path(slug);
    const std::optional<TableSummary> summary = read_table_summary(work.store->db_dir(), slug);
    // The table counts as whole only when it exists and its summary records no expected_chunks; a
    // missing summary also counts as whole.
    whole_table = stored && !(summary && summary->expected_chunks);
  } catch (const DamagedTableError& e) {
    work.damaged_table = e.finding();
  }
  work.partial_tables = !whole_table;
  std::unordered_map<std::string, const std::vector<VectorRow>*> old_rows_by_path;
  for (const auto& [path, rows] : old_rows) {
    old_rows_by_path[path] = &rows;
    // Indexes every stored vector by its chunk's content hash, across all files, so unchanged
    // content can reuse its vector; a later row with the same hash overwrites an earlier one.
    for (const VectorRow& row : rows) work.vector_by_hash[row.content_hash] = row.vector;
  }
  std::unordered_map<std::string, const declbase::CapturedFile*> captured_by_path;
  if (options.manifest) {
    for (const auto& entry : options.manifest->entries) captured_by_path[entry.file_path] = &entry;
  }

  for (const chunker::SourceFile& file :
       chunker::iter_source_files(repo_path, options.include_prefixes)) {
    if (!text::is_valid_utf8(file.rel_path)) {
      work.undecodable_paths.push_back(file.rel_path);
      continue;
    }
    if (!chunker::detail::force_included(file.rel_path, options.include_prefixes)) {
      // The size is checked before reading, so an oversized file is never loaded; force-included
      // files skip only this check.
      if (auto reason = chunker::oversized_file_reason(fs::file_size(file.path))) {
        work.skipped.push_back({file.rel_path, *reason});
        continue;
      }
    }
    FileBytes read = read_walked_file(repo_path, file, captured_by_path);
    // The decoded text only decides skipping; the hash stays the hash of the raw bytes.
    const std::string text = text::decode_utf8_replace(read.bytes);
    if (auto reason = chunker::skip_reason(file.rel_path, text, options.include_prefixes)) {
      work.skipped.push_back({file.rel_path, *reason});
      continue;
    }
    // Counts every admitted file, carried or not.
    ++work.admitted;
    auto stored = old_rows_by_path.find(file.rel_path);
    // Carried only when the stored rows are non-empty and their first row's file hash equals the
    // new one; an edited file gets a new hash and is embedded again.
    if (stored != old_rows_by_path.end() && !stored->second->empty() &&
        stored->second->front().file_hash == read.file_hash) {
      work.carried.insert(work.carried.end(), stored->second->begin(), stored->second->end());
      continue;
    }
    work.inputs.push_back({file.rel_path, read.source_path, read.file_hash,
                           chunker::language_for(file.path.string()).value_or(""),
                           std::move(read.captured)});
  }
  // Stable, so inputs of one turn keep walk order: a doc, a test and a code file walked in that
  // order come out code, test, doc.
  std::stable_sort(work.inputs.begin(), work.inputs.end(),
                   [](const SemanticInput& a, const SemanticInput& b) {
                     return embedding_turn(a) < embedding_turn(b);
                   });
  return work;
}

std::set<std::string> semantic_parse_paths(const SemanticWork& work) {
  std::set<std::string> paths;
  for (const SemanticInput& input : work.inputs) {
    // Only languages chunked along definitions need parse trees; the set is sorted and holds each
    // path once.
    if (chunker::cut_along_definitions(input.language)) paths.insert(input.file_path);
  }
  return paths;
}

}  // namespace dravik::semantic
