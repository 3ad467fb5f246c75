#include "dravik/server/answer_page.h"

#include <algorithm>

namespace dravik::server {

bool AnswerBudget::take(const Json& item) {
  // The item and the comma that separates it from the next.
  const std::size_t size = item.dump().size() + 1;
  if (size > left_) return false;
  left_ -= size;
  return true;
}

PageRequest page_request(const ToolArguments& args, std::int64_t max_limit) {
  const std::int64_t offset = args.integer("offset");
  if (offset < 0) throw ToolInputError("offset must be at least 0");
  return {static_cast<std::size_t>(offset),
          static_cast<std::size_t>(args.positive_at_most("limit", max_limit))};
}

Json page_fields(std::size_t total, std::size_t offset, std::size_t shown) {
  const std::size_t end = offset + shown;
  const bool more = end < total;
  return {{"total", total},
          {"offset", offset},
          {"truncated", more},
          {"nextOffset", more ? Json(end) : Json(nullptr)}};
}

}  // namespace dravik::server
