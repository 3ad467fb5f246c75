#include "dravik/semantic/records.h"

namespace dravik::semantic {

const std::regex& ZOEKT_SYNTAX_RE() {
  static const std::regex pattern(
      R"((?:^|\s)(?:-\S|(?:r|repo|f|file|sym|lang|l|case|content|c|branch|type|archived|fork|public|regex|meta):)|["()])");
  return pattern;
}

NoSemanticIndexError no_semantic_index(const std::string& slug) {
  return NoSemanticIndexError("no semantic index for " + slug + " — run dravik reindex " + slug);
}

}  // namespace dravik::semantic
