/*
 * Packs a SCIP index file into one zstd frame and writes such a frame back to disk.
 * pack_scip_index reads the whole file into memory and compresses it at COMPRESSION_LEVEL.
 * unpack_scip_index decompresses with detail::decompress, capped at MAX_INDEX_BYTES (16 << 30
 * bytes), and passes the result to replace_file. Both report failures as ScipIndexError naming the
 * path.
 */
#include "dravik/unpacker/index_archive.h"

#include <zstd.h>

#include <fstream>
#include <iterator>

#include "dravik/base/error.h"
#include "dravik/base/file_replace.h"
#include "dravik/unpacker/decode_occurrences.h"
#include "dravik/unpacker/decompress.h"
#include "dravik/unpacker/index_rewrite.h"

namespace dravik::unpacker {
namespace {

namespace fs = std::filesystem;

// Fast, and still a fifth of the bytes or less for an indexer's output.
constexpr int COMPRESSION_LEVEL = 3;
// A kept index is the project's own; this only bounds a corrupt frame.
constexpr std::size_t MAX_INDEX_BYTES = std::size_t{16} << 30;

}  // namespace

std::string pack_scip_index(const fs::path& index) {
  std::ifstream in(index, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that cannot be opened leaves the stream failed but not at eof, which throws here.
  if (!in.good() && !in.eof()) {
    throw ScipIndexError("cannot keep the SCIP index " + index.string() + ": cannot read it");
  }
  // ZSTD_compressBound is the largest frame this many bytes can need, so compression cannot run
  // out of room; the string is cut to the real size afterwards.
  std::string packed(ZSTD_compressBound(bytes.size()), '\0');
  const std::size_t size =
      ZSTD_compress(packed.data(), packed.size(), bytes.data(), bytes.size(), COMPRESSION_LEVEL);
  if (ZSTD_isError(size)) {
    throw ScipIndexError("cannot keep the SCIP index " + index.string() + ": " +
                         ZSTD_getErrorName(size));
  }
  packed.resize(size);
  return packed;
}

void unpack_scip_index(std::string_view packed, const fs::path& output) {
  try {
    // decompress runs before replace_file is called, so a frame zstd refuses leaves the output
    // untouched. Errors from either call are reworded with the output path.
    replace_file(output, detail::decompress(packed, MAX_INDEX_BYTES));
  } catch (const Error& e) {
    throw ScipIndexError("cannot restore a kept SCIP index into " + output.string() + ": " +
                         e.what());
  }
}

}  // namespace dravik::unpacker
