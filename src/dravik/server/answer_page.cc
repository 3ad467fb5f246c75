/*
 * Implements the page helpers: the budget charges each item its compact JSON length plus one
 * comma, and page_fields reports whether items follow a page.
 */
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

PageRequest page_request(const ToolArguments& args) {
  return {static_cast<std::size_t>(args.integer("offset")),
          static_cast<std::size_t>(args.integer("limit"))};
}

Json page_fields(std::size_t total, std::size_t offset, std::size_t shown) {
  const std::size_t end = offset + shown;
  // Example: total 10, offset 4 and shown 3 give end 7, so truncated is true and nextOffset is 7.
  const bool more = end < total;
  return {{"total", total},
          {"offset", offset},
          {"truncated", more},
          {"nextOffset", more ? Json(end) : Json(nullptr)}};
}

}  // namespace dravik::server
