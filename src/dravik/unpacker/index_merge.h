// Combines the SCIP indexes that several processes of one indexer wrote for
// parts of one repository into one index file, and brings such a
// combination up to date with the indexes of the files indexed again.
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
#include <vector>

namespace dravik::unpacker {

// Writes the combination of the index files `parts`, in their order, to
// `output` (replaced when it exists; it may be one of `parts`, read whole
// first). Throws ScipIndexError (index_rewrite.h)
// "cannot combine the SCIP indexes into <output>: <why>" when a part cannot
// be read or decoded, or the output cannot be written.
// Documents whose relative path `left_out` holds are left out.
void merge_scip_indexes(const std::vector<std::filesystem::path>& parts,
                        const std::filesystem::path& output,
                        const std::unordered_set<std::string>& left_out = {});

// Writes to `output` the combination of `parts` followed by `previous` (a
// combination written before) without its documents whose relative path
// `replaced` holds: the documents of `parts` take the place of their
// earlier versions, and what no kept document refers to any more goes.
// Throws as merge_scip_indexes does.
void update_scip_index(const std::filesystem::path& previous,
                       const std::unordered_set<std::string>& replaced,
                       const std::vector<std::filesystem::path>& parts,
                       const std::filesystem::path& output);

}  // namespace dravik::unpacker
