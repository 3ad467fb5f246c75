// What lets capture take a file's hash without reading the file: git vouches
// that a tracked file's work-tree bytes are those of the blob its index entry
// names (the file is absent from "git diff-files"), and an earlier scan found
// those bytes to be that blob's and hashed them. The blob id then fixes the
// bytes at that path, and with them the hash.
//
// A run keeps the vouchers of the manifest it published in a file beside its
// snapshots for the next run's capture: a first field naming the layout, then
// one record per voucher (path, blob id, file hash), every field followed by
// a NUL byte. Plain values; the file is replaced through a rename.
#pragma once

#include <filesystem>
#include <string>
#include <unordered_map>

#include "dravik/declbase/manifest.h"

namespace dravik::declbase {

struct Voucher {
  std::string blob_id;
  std::string file_hash;
};

// By repository-relative path.
using SourceVouchers = std::unordered_map<std::string, Voucher>;

// The vouchers of the admitted entries of `manifest` that carry a blob id.
SourceVouchers vouchers_of(const SourceManifest& manifest);

// The vouchers stored at `path`; none when the file is missing, unreadable
// or not whole: a voucher wrongly trusted would give a file a hash its bytes
// do not have, so anything doubtful counts as absent.
SourceVouchers read_source_vouchers(const std::filesystem::path& path);

// Stores vouchers_of(`manifest`) at `path` through a temporary file renamed
// over it, unless the file holds them already. Throws OsError when it cannot
// be written.
void write_source_vouchers(const std::filesystem::path& path, const SourceManifest& manifest);

}  // namespace dravik::declbase
