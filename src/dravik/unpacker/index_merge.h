// Combines the SCIP indexes that several processes of one indexer wrote for
// parts of one repository into one index file, leaving out of each the
// documents the caller names (those of files a process read but another
// indexes).
//
// A combination holds the metadata of the first part that has one, every
// document once (of a relative path two parts share, the first), and the
// external symbols that some kept document refers to (by an occurrence or a
// relationship) and none describes among its own symbols, each once (the
// first). Documents are written in the order of their paths and external
// symbols in the order of their symbols, so that the same documents make
// the same file whichever parts they came from. Documents and symbols are
// copied as the indexer wrote them. Runs on the caller's thread.
#pragma once

#include <filesystem>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace dravik::unpacker {

// One index file to combine, and the relative paths of its documents to
// leave out.
struct IndexPart {
  IndexPart(std::filesystem::path path_, std::unordered_set<std::string> left_out_ = {})
      : path(std::move(path_)), left_out(std::move(left_out_)) {}

  std::filesystem::path path;
  std::unordered_set<std::string> left_out;
};

// Writes the combination of `parts`, in their order, to `output` (replaced
// when it exists; it may be one of the parts, read whole first). Throws ScipIndexError
// (index_rewrite.h) "cannot combine the SCIP indexes into <output>: <why>"
// when a part cannot be read or decoded, or the output cannot be written.
void merge_scip_indexes(const std::vector<IndexPart>& parts, const std::filesystem::path& output);

}  // namespace dravik::unpacker
