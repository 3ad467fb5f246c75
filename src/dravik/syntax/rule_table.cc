#include "dravik/syntax/rule_table.h"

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
};

}  // namespace

Rule rule_for(std::string_view language) {
  for (const auto& [name, rule] : DISPATCH) {
    if (name == language) return rule;
  }
  return nullptr;
}

}  // namespace dravik::syntax::detail
