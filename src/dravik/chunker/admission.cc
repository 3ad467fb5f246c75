/*
 * Decides whether a file is left out of chunking: too many bytes, a generated-code banner in its
 * leading comments, or a line too long; force-included paths skip the banner and line checks.
 */
#include "dravik/chunker/admission.h"

#include "dravik/base/text.h"
#include "dravik/chunker/limits.h"

namespace dravik::chunker {

std::optional<std::string> skip_reason(std::string_view rel_path, std::string_view source,
                                       const std::vector<std::string>& include_prefixes) {
  if (detail::force_included(rel_path, include_prefixes)) return std::nullopt;

  // The head is lowered with text::lower, so only lower-case marker text can match; the first
  // marker in list order names the reason.
  const std::string head = text::lower(detail::head_comment(source));
  for (const std::string_view marker : GENERATED_BANNERS) {
    if (head.find(marker) != std::string::npos) return "banner:" + std::string(marker);
  }

  for (const std::string& line : text::splitlines(source)) {
    // Counted in code points, not bytes.
    const std::size_t chars = text::length(line);
    if (chars > MAX_LINE_CHARS) return "long-line:" + std::to_string(chars);
  }
  return std::nullopt;
}

std::optional<std::string> oversized_file_reason(std::uint64_t size_bytes) {
  // A size equal to MAX_FILE_BYTES still passes.
  if (size_bytes > MAX_FILE_BYTES) return "too-large:" + std::to_string(size_bytes);
  return std::nullopt;
}

namespace detail {

std::string head_comment(std::string_view source) {
  struct Block {
    std::string_view opening, closing;
  };
  static constexpr Block blocks[] = {{"/*", "*/"}, {"<!--", "-->"}};
  std::string head;
  std::string_view closing;  // of the block comment the line is in; empty outside one
  // Only the first BANNER_SCAN_CHARS code points are scanned; the head keeps blank lines and
  // comment lines until the first line of code.
  const std::string scanned = text::slice(source, 0, static_cast<std::int64_t>(BANNER_SCAN_CHARS));
  for (const std::string& line : text::splitlines(scanned)) {
    const std::string trimmed = text::strip(line);
    std::size_t searched_from = 0;
    if (closing.empty()) {
      for (const Block& block : blocks) {
        if (trimmed.starts_with(block.opening)) {
          closing = block.closing;
          searched_from = block.opening.size();
        }
      }
      const bool line_comment =
          trimmed.starts_with("//") || trimmed.starts_with("#") || trimmed.starts_with("--");
      if (closing.empty() && !line_comment && !trimmed.empty()) break;
    }
    head += line;
    head += '\n';
    if (closing.empty()) continue;
    const std::size_t closed = trimmed.find(closing, searched_from);
    if (closed == std::string::npos) continue;
    // Code after the comment on its closing line ends the head.
    if (closed + closing.size() < trimmed.size()) break;
    closing = {};
  }
  return head;
}

bool force_included(std::string_view rel_path, const std::vector<std::string>& include_prefixes) {
  for (const std::string& prefix : include_prefixes) {
    if (rel_path == prefix) return true;
    std::string_view dir = prefix;
    while (!dir.empty() && dir.back() == '/') dir.remove_suffix(1);
    // The prefix "src/gen/" becomes "src/gen", matching "src/gen/a.py" but not
    // "src/generated/a.py".
    if (rel_path.size() > dir.size() && rel_path.substr(0, dir.size()) == dir &&
        rel_path[dir.size()] == '/') {
      return true;
    }
  }
  return false;
}

}  // namespace detail
}  // namespace dravik::chunker
