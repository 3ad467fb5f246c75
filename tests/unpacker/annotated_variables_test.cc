/*
 * Checks single_variable_symbol. For a symbol whose last descriptor repeats a variable name right
 * under its module, as in `flask.globals`/request.request., it returns the symbol without the
 * repetition, backquoted names included. For anything else it returns nullopt: a single name,
 * differing names, a type, a method, the scip-typescript symbol and a local symbol.
 */
#include "dravik/unpacker/annotated_variables.h"

#include <gtest/gtest.h>

namespace dravik::unpacker::detail {
namespace {

TEST(AnnotatedVariablesTest, AModulesVariableNamedTwiceGetsItsPlainSymbol) {
  const std::string flask = "scip-python python Flask 3.1.0 ";
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {flask + "`flask.globals`/request.request.", flask + "`flask.globals`/request."},
      {flask + "flask/app.app.", flask + "flask/app."},
      {flask + "`flask.globals`/`na me`.`na me`.", flask + "`flask.globals`/`na me`."},
      // Not a variable named twice right inside its module.
      {flask + "`flask.globals`/request.", std::nullopt},
      {flask + "`flask.globals`/request.session.", std::nullopt},
      {flask + "`flask.app`/Flask#Flask.", std::nullopt},
      {flask + "`flask.app`/f().f.", std::nullopt},
      {"scip-typescript npm zus 1.0.0 src/`a.ts`/a.a.", std::nullopt},
      {"local 3", std::nullopt},
  };
  for (const auto& [symbol, expected] : cases) {
    EXPECT_EQ(single_variable_symbol(symbol), expected) << symbol;
  }
}

}  // namespace
}  // namespace dravik::unpacker::detail
