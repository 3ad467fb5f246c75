// The relationships a SCIP indexer wrote into an index file (index.scip),
// in the payload form that the converted database's
// global_symbols.relationships column holds and decode_relationships reads:
// one zstd frame around a SymbolInformation that carries only its
// relationships. The converter leaves that column empty; the pipeline fills
// it from here.
//
// Runs on the caller's thread and keeps no state. The index is read one
// top-level message at a time and the occurrences of documents are skipped
// unparsed, so memory stays proportional to the symbols with relationships.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "dravik/unpacker/decode_relationships.h"

namespace dravik::unpacker {

// Symbol string -> stored payload, for every symbol that some
// SymbolInformation of the index (in a document's symbols or among the
// external symbols) gives at least one relationship. A symbol described
// more than once gets each related symbol once, first seen first, with the
// flags of all its mentions combined.
// Throws OccurrenceDecodeError "protobuf decode failed: ..." for a file that
// is not a SCIP index and OsError when it cannot be read.
std::map<std::string, std::string> read_relationship_payloads(const std::filesystem::path& index);

// The stored payload of `relationships`, which decode_relationships reads
// back unchanged.
std::string encode_relationships(const std::vector<ScipRelationship>& relationships);

}  // namespace dravik::unpacker
