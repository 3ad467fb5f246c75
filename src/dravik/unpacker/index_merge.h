// Combines the SCIP indexes that several processes of one indexer wrote for
// parts of one repository into one index file.
//
// A SCIP index is a protobuf message whose repeated fields concatenate, so
// the combined file is the parts' fields one after another: the metadata of
// the first part that has one, every document once (a relative path two
// parts share is kept from the first of them), and every external symbol
// once (likewise). Documents and symbols are copied as they are, not
// decoded. Runs on the caller's thread.
#pragma once

#include <filesystem>
#include <vector>

namespace dravik::unpacker {

// Writes the combination of the index files `parts`, in their order, to
// `output` (replaced when it exists). Throws ScipIndexError (index_rewrite.h)
// "cannot combine the SCIP indexes into <output>: <why>" when a part cannot
// be read or decoded, or the output cannot be written.
void merge_scip_indexes(const std::vector<std::filesystem::path>& parts,
                        const std::filesystem::path& output);

}  // namespace dravik::unpacker
