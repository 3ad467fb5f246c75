// The step after `scip expt-convert` that carries the relationships the
// indexer wrote (implementations, type definitions) into the converted
// database, which the converter leaves without them: each global symbol the
// index gives relationships gets them in global_symbols.relationships, in
// the payload form unpacker::decode_relationships reads. Type-hierarchy
// questions and the snapshot's types capability read them from there.
#pragma once

#include <cstddef>
#include <filesystem>

namespace dravik::foreman {

// Writes the relationships of `scip_index` into `converted_db` in one
// transaction and returns the number of global symbols given some. A
// symbol that the converted database does not hold is left out, and a
// database without global_symbols is left alone (the run reports such an
// output on its own). Throws IndexingError "scip relationships failed: ..."
// when the index cannot be read or the database cannot be written.
std::size_t carry_scip_relationships(const std::filesystem::path& scip_index,
                                     const std::filesystem::path& converted_db);

}  // namespace dravik::foreman
