// How the agent tools keep a list answer within an agent's context window:
// one page of the whole list, chosen by the "offset" and "limit" arguments
// and cut earlier when its text would pass a budget of characters, and the
// fields that tell the agent what it got and how to ask for the rest.
//
// Plain values; each answer owns its budget. Thread-compatible.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "dravik/base/json.h"
#include "dravik/server/tool_arguments.h"

namespace dravik::server {

// The characters of the items one answer may list: with the fields around
// them a default answer stays under 25,000 characters.
inline constexpr std::size_t ANSWER_BUDGET = 20'000;

// What an answer is still allowed to hold, in characters of compact JSON.
class AnswerBudget {
 public:
  explicit AnswerBudget(std::size_t characters = ANSWER_BUDGET) : left_(characters) {}

  // Takes the characters of `item` (as a list member); false, taking
  // nothing, when they no longer fit.
  bool take(const Json& item);
  // Takes `characters` outright (what keys around the items cost), down to
  // nothing left.
  void spend(std::size_t characters) { left_ -= std::min(left_, characters); }
  std::size_t left() const { return left_; }

 private:
  std::size_t left_;
};

// The "offset" and "limit" arguments (binding has checked their bounds).
struct PageRequest {
  std::size_t offset = 0;
  std::size_t limit = 0;
};
PageRequest page_request(const ToolArguments& args);

// One page of a list of `total` items that starts at `offset` and holds
// `shown` of them: {"total", "offset", "truncated", "nextOffset"}, where
// "truncated" says that items follow the page and "nextOffset" (null when
// none follow) is the offset that asks for them.
Json page_fields(std::size_t total, std::size_t offset, std::size_t shown);

// Renders the items of `all` from `page.offset` on, at most `page.limit` of
// them and no more than `budget` takes, with render(item) -> Json; returns
// the rendered items. Stops early rather than break the budget, but always
// shows the first item of a page (so paging goes on).
template <class Items, class Render>
Json render_page(const Items& all, const PageRequest& page, AnswerBudget& budget, Render render) {
  Json items = Json::array();
  for (std::size_t i = page.offset; i < all.size() && items.size() < page.limit; ++i) {
    Json item = render(all[i]);
    if (!budget.take(item) && !items.empty()) break;
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace dravik::server
