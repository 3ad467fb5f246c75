#include "dravik/semantic/records.h"

namespace dravik::semantic {

namespace {

// A zoekt field prefix at the start or after a blank.
constexpr const char* ZOEKT_FIELD =
    R"((?:^|\s)(?:r|repo|f|file|sym|lang|l|case|content|c|branch|type|archived|fork|public|regex|meta):)";

}  // namespace

const std::regex& ZOEKT_SYNTAX_RE() {
  static const std::regex pattern(std::string(ZOEKT_FIELD) + R"(|(?:^|\s)-\S|["()])");
  return pattern;
}

const std::regex& ZOEKT_FIELD_RE() {
  static const std::regex pattern(ZOEKT_FIELD);
  return pattern;
}

NoSemanticIndexError no_semantic_index(const std::string& slug) {
  return NoSemanticIndexError("no semantic index for " + slug + " — run dravik reindex " + slug);
}

}  // namespace dravik::semantic
