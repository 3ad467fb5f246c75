#include "dravik/chunker/admission.h"

#include "dravik/base/text.h"
#include "dravik/chunker/limits.h"

namespace dravik::chunker {

std::optional<std::string> skip_reason(std::string_view rel_path, std::string_view source,
                                       const std::vector<std::string>& include_prefixes) {
  if (detail::force_included(rel_path, include_prefixes)) return std::nullopt;

  const std::string head =
      text::lower(text::slice(source, 0, static_cast<std::int64_t>(BANNER_SCAN_CHARS)));
  for (const std::string_view marker : GENERATED_BANNERS) {
    if (head.find(marker) != std::string::npos) return "banner:" + std::string(marker);
  }

  for (const std::string& line : text::splitlines(source)) {
    const std::size_t chars = text::length(line);
    if (chars > MAX_LINE_CHARS) return "long-line:" + std::to_string(chars);
  }
  return std::nullopt;
}

std::optional<std::string> oversized_file_reason(std::uint64_t size_bytes) {
  if (size_bytes > MAX_FILE_BYTES) return "too-large:" + std::to_string(size_bytes);
  return std::nullopt;
}

namespace detail {

bool force_included(std::string_view rel_path, const std::vector<std::string>& include_prefixes) {
  for (const std::string& prefix : include_prefixes) {
    if (rel_path == prefix) return true;
    std::string_view dir = prefix;
    while (!dir.empty() && dir.back() == '/') dir.remove_suffix(1);
    if (rel_path.size() > dir.size() && rel_path.substr(0, dir.size()) == dir &&
        rel_path[dir.size()] == '/') {
      return true;
    }
  }
  return false;
}

}  // namespace detail
}  // namespace dravik::chunker
