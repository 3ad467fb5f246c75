#include "dravik/declbase/capture.h"

#include <cstdio>

#include "dravik/base/error.h"
#include "dravik/base/hash.h"
#include "dravik/base/text.h"
#include "dravik/declbase/errors.h"
#include "dravik/declbase/scan.h"
#include "dravik/declbase/source_file.h"

namespace dravik::declbase {

std::string undecodable_name_warning(std::string_view path) {
  return "warning: skipped " + text::quoted(text::decode_utf8_replace(path)) +
         ": its name is not valid UTF-8 — rename it to index it\n";
}

SourceManifest capture_sources(const std::filesystem::path& repo_path,
                               const std::filesystem::path& scratch,
                               const SourceVouchers& vouchers) {
  std::filesystem::create_directories(scratch);
  return detail::scan(repo_path, scratch, /*strict=*/true, vouchers);
}

void captured_bytes(const std::filesystem::path& repo_path, const CapturedFile& entry,
                    std::string& bytes) {
  if (entry.source_path) {
    detail::read_file_bytes(*entry.source_path, bytes);
    return;
  }
  const auto changed = [&] {
    return SourceChangedError("tracked sources changed since capture in " + repo_path.string());
  };
  try {
    detail::read_regular_file(repo_path / entry.file_path, MAX_SOURCE_BYTES, bytes);
  } catch (const OsError&) {
    raise_from_current(changed());
  }
  if (!entry.file_hash || sha256_hex(bytes) != *entry.file_hash) throw changed();
}

std::string captured_bytes(const std::filesystem::path& repo_path, const CapturedFile& entry) {
  std::string bytes;
  captured_bytes(repo_path, entry, bytes);
  return bytes;
}

void copy_vouched_sources(const std::filesystem::path& repo_path, SourceManifest& manifest,
                          const std::filesystem::path& scratch) {
  int copies = 0;
  for (CapturedFile& entry : manifest.entries) {
    if (entry.source_path || !entry.file_hash) continue;
    char name[32];
    std::snprintf(name, sizeof name, "v%08d.src", ++copies);
    const std::filesystem::path copy = scratch / name;
    detail::write_file_bytes(copy, captured_bytes(repo_path, entry));
    entry.source_path = copy;
  }
}

void validate_sources(const std::filesystem::path& repo_path, const SourceManifest& manifest) {
  SourceManifest fresh =
      detail::scan(repo_path, std::nullopt, /*strict=*/false, vouchers_of(manifest));
  if (fresh.source_hash != manifest.source_hash) {
    throw SourceChangedError("tracked sources changed since capture in " + repo_path.string());
  }
}

}  // namespace dravik::declbase
