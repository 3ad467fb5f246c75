
/*
 * Looks up a language's declaration rule by a linear scan of a fixed table, matching names exactly
 * and with case; "typescript" and "tsx" share rule_typescript.
 */
#include <array>
#include <utility>

#include "dravik/syntax/rules.h"

namespace dravik::syntax::detail {
namespace {

// One row per language name; a rule may serve several names.
constexpr std::pair<std::string_view, Rule> DISPATCH[] = {
    {"python", rule_python},
    {"javascript", rule_javascript},
    {"typescript", rule_typescript},
    {"tsx", rule_typescript},
    {"java", rule_java},
    {"kotlin", rule_kotlin},
    {"swift", rule_swift},
    {"go", rule_go},
    {"ruby", rule_ruby},
    {"rust", rule_rust},
    {"c", rule_c},
    {"cpp", rule_cpp},
    {"csharp", rule_csharp},
    {"php", rule_php},
    {"scala", rule_scala},
    {"bash", rule_bash},
    {"sql", rule_sql},
};

}  // namespace

Rule rule_for(std::string_view language) {
  for (const auto& [name, rule] : DISPATCH) {
    if (name == language) return rule;
  }
  // An unlisted name, including a different case such as "Python", gives nullptr, so callers must
  // test the result before calling it.
  return nullptr;
}

}  // namespace dravik::syntax::detail
