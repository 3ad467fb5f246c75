#include "dravik/server/query_hint.h"

namespace dravik::server {
namespace {

constexpr std::string_view kRegexSpecials = "\\.()[]{}*+?|^$";

// Every occurrence of `from` in `text` replaced by `to`.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t pos = 0;
  for (std::size_t at; (at = text.find(from, pos)) != std::string_view::npos;
       pos = at + from.size()) {
    out.append(text.substr(pos, at - pos)).append(to);
  }
  return out.append(text.substr(pos));
}

// The text between the last pair of backticks of `reason` (zoekt quotes the
// offending part of a regular expression so), or "".
std::string_view quoted_fragment(std::string_view reason) {
  const std::size_t close = reason.rfind('`');
  if (close == std::string_view::npos || close == 0) return {};
  const std::size_t open = reason.rfind('`', close - 1);
  if (open == std::string_view::npos) return {};
  return reason.substr(open + 1, close - open - 1);
}

}  // namespace

std::string escape_regex(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (kRegexSpecials.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

std::string rejected_query_hint(std::string_view query, std::string_view reason) {
  if (reason.find("regexp") != std::string_view::npos) {
    const std::string_view fragment = quoted_fragment(reason);
    std::string advice =
        "every term is a regular expression: escape ( ) [ ] { } * + ? | with a backslash to "
        "match them as text";
    if (!fragment.empty() && query.find(fragment) != std::string_view::npos) {
      advice += ", as in: " + replace_all(query, fragment, escape_regex(fragment));
    }
    return advice;
  }
  if (reason.find("quoted string") != std::string_view::npos) {
    return "a quote opens a phrase that another quote must close; write \\\" for a quote "
           "character";
  }
  if (reason.find("extra tokens") != std::string_view::npos ||
      reason.find("parenthes") != std::string_view::npos) {
    return "parentheses group terms, as in (a or b), and must balance; write \\( or \\) for a "
           "parenthesis in the text";
  }
  return "see searchCode's description for the query language";
}

}  // namespace dravik::server
