/*
 * Builds the path filter from the tool arguments and normalizes the prefix once, so that accepts
 * only has to compare whole path segments.
 */
#include "dravik/server/place_order.h"

namespace dravik::server {

PlaceFilter::PlaceFilter(const ToolArguments& args)
    : include_tests_(args.boolean("include_tests")) {
  std::optional<std::string> prefix = args.optional_text("path_prefix");
  if (!prefix) return;
  std::string_view text = *prefix;
  while (text.starts_with("./")) text.remove_prefix(2);
  while (text.starts_with('/')) text.remove_prefix(1);
  while (text.ends_with('/')) text.remove_suffix(1);
  // An empty or "." prefix leaves prefix_ unset, and then every path passes.
  if (!text.empty() && text != ".") prefix_ = std::string(text);
}

bool PlaceFilter::accepts(std::string_view path) const {
  if (!include_tests_ && symbols::is_test_path(path)) return false;
  if (!prefix_) return true;
  // The prefix matches whole segments only: prefix "src" accepts "src" and "src/a.cc", but not
  // "srcgen/x", because the next character must be '/'.
  return path == *prefix_ || (path.starts_with(*prefix_) && path.size() > prefix_->size() &&
                              path[prefix_->size()] == '/');
}

}  // namespace dravik::server
