#include "dravik/declbase/capture.h"

#include "dravik/base/text.h"
#include "dravik/declbase/errors.h"
#include "dravik/declbase/scan.h"

namespace dravik::declbase {

std::string undecodable_name_warning(std::string_view path) {
  return "warning: skipped " + text::quoted(text::decode_utf8_replace(path)) +
         ": its name is not valid UTF-8 — rename it to index it\n";
}

SourceManifest capture_sources(const std::filesystem::path& repo_path,
                               const std::filesystem::path& scratch) {
  std::filesystem::create_directories(scratch);
  return detail::scan(repo_path, scratch, /*strict=*/true);
}

void validate_sources(const std::filesystem::path& repo_path, const SourceManifest& manifest) {
  SourceManifest fresh = detail::scan(repo_path, std::nullopt, /*strict=*/false);
  if (fresh.source_hash != manifest.source_hash) {
    throw SourceChangedError("tracked sources changed since capture in " + repo_path.string());
  }
}

}  // namespace dravik::declbase
