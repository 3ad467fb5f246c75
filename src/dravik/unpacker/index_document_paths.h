// Which files a SCIP index file holds documents for, read without decoding
// the documents themselves (their occurrences and symbols are skipped).
// Runs on the caller's thread and keeps no state.
#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace dravik::unpacker {

// The relative paths of the documents of the index at `index`. Throws
// OccurrenceDecodeError "protobuf decode failed: ..." for a file that is not
// a SCIP index and OsError when it cannot be read.
std::set<std::string> index_document_paths(const std::filesystem::path& index);

}  // namespace dravik::unpacker
