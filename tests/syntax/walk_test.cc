/*
 * Exercises the generic declaration walk with small rules written here instead of the language
 * rules, along with the rule-protocol helpers those rules use. A rule maps a node and the source
 * to an optional RuleOutcome holding candidates, a header flag or a qualifier extension.
 * walk_declarations turns those outcomes into symbols. The tests cover headers, qualifier
 * extensions, duplicate ids, template heads, a null rule, deep nesting and broken names.
 */
#include "dravik/syntax/walk.h"

#include <gtest/gtest.h>

#include <string>

#include "dravik/syntax/parser_pool.h"
#include "dravik/syntax/rule_protocol.h"
#include "symbol_table.h"

namespace dravik::syntax {
namespace {

using detail::RuleOutcome;
using testing::Row;

// Uses a fresh pool for each call and keeps `tree` alive while the walk reads its nodes.
std::vector<SyntaxSymbol> walk_python(detail::Rule rule, std::string_view source) {
  ParserPool pool;
  Tree tree = pool.parse("python", source);
  return detail::walk_declarations("python", rule, tree.root_node(), source, "f.py", "h");
}

// Baseline rule: classes are TYPEs and functions are METHODs, each named by its `name` field.
// Every other node gives no outcome.
std::optional<RuleOutcome> classes_and_functions(TSNode node) {
  const std::string_view type = detail::node_type(node);
  if (type == "class_definition") return detail::simple(node, "name", detail::TYPE);
  if (type == "function_definition") return detail::simple(node, "name", detail::METHOD);
  return std::nullopt;
}

// A statement `header(p)` is a header named p; `with E:` qualifies its body
// with "E::" without declaring anything.
std::optional<RuleOutcome> header_rule(TSNode node, std::string_view source) {
  const std::string_view type = detail::node_type(node);
  // A with statement declares nothing. Its clause text plus `::` extends the qualifier of its
  // body, so `with Ext:` gives `Ext::`.
  if (type == "with_statement") {
    RuleOutcome outcome;
    TSNode clause = detail::child_of_type(node, std::array<std::string_view, 1>{"with_clause"});
    outcome.qualifier_extension = detail::text(source, clause) + "::";
    return outcome;
  }
  if (type == "expression_statement") {
    // Only an expression statement whose first named child is a call to `header` counts. Its first
    // argument becomes a NAMESPACE candidate, and is_header is set only when an outcome came back.
    TSNode call = ts_node_named_child(node, 0);
    if (detail::node_type(call) != "call" ||
        detail::text(source, detail::field(call, "function")) != "header") {
      return std::nullopt;
    }
    auto outcome = detail::declaration(detail::candidate(
        ts_node_named_child(detail::field(call, "arguments"), 0), detail::NAMESPACE));
    if (outcome) outcome->is_header = true;
    return outcome;
  }
  return classes_and_functions(node);
}

// Before precedes the headers and stays unqualified. q, seen after p, chains to p.q with p as its
// parent, and every later sibling takes p.q. Column 7 is just past `header(`.
TEST(Walk, HeadersQualifyLaterSiblingsAndChain) {
  constexpr std::string_view source =
      "class Before: pass\nheader(p)\nheader(q)\nclass C:\n  def m(): pass\n";
  const std::vector<Row> expected = {
      {"Before", "Before", "TYPE", "", 0, 6},    {"p", "p", "NAMESPACE", "", 1, 7},
      {"q", "p.q", "NAMESPACE", "p", 2, 7},      {"C", "p.q.C", "TYPE", "p.q", 3, 6},
      {"m", "p.q.C.m", "METHOD", "p.q.C", 4, 6},
  };
  EXPECT_EQ(testing::rows_of(walk_python(header_rule, source)), expected);
}

// The extension joins the name with no dot, as in Ext::f, yet sets no parent: f stays top-level
// and g keeps A as its parent.
TEST(Walk, QualifierExtensionQualifiesWithoutAParent) {
  constexpr std::string_view source =
      "with Ext:\n  def f(): pass\nclass A:\n  with X:\n    def g(): pass\n";
  const std::vector<Row> expected = {
      {"f", "Ext::f", "METHOD", "", 1, 6},
      {"A", "A", "TYPE", "", 2, 6},
      {"g", "A.X::g", "METHOD", "A", 4, 8},
  };
  EXPECT_EQ(testing::rows_of(walk_python(header_rule, source)), expected);
}

TEST(Walk, SecondDeclarationWithTheSameIdIsDropped) {
  // The class name is declared by the class and again by its own identifier,
  // and by a rule answering two candidates of which only the first counts.
  auto twice = [](TSNode node, std::string_view) -> std::optional<RuleOutcome> {
    TSNode parent = ts_node_parent(node);
    if (detail::node_type(node) == "identifier" && !ts_node_is_null(parent) &&
        detail::node_type(parent) == "class_definition") {
      RuleOutcome outcome;
      outcome.candidates.push_back(*detail::candidate(node, detail::TYPE));
      outcome.candidates.push_back(*detail::candidate(parent, detail::METHOD));
      return outcome;
    }
    return classes_and_functions(node);
  };
  // A appears once and as a TYPE, so the first declaration wins over the identifier's repeat and
  // over the METHOD candidate on the class. f is still qualified by A.
  const std::vector<Row> expected = {
      {"A", "A", "TYPE", "", 0, 6},
      {"f", "A.f", "METHOD", "A", 1, 6},
  };
  std::vector<SyntaxSymbol> symbols = walk_python(twice, "class A:\n  def f(): pass\n");
  EXPECT_EQ(testing::rows_of(symbols), expected);
}

TEST(Walk, TemplateHeadsWidenTheBytesOfTheInnerDeclarationOnly) {
  auto types = [](TSNode node, std::string_view) -> std::optional<RuleOutcome> {
    const std::string_view type = detail::node_type(node);
    if (type != "class_specifier" && type != "struct_specifier") return std::nullopt;
    return detail::simple(node, "name", detail::TYPE);
  };
  constexpr std::string_view source =
      "template <typename T>\nclass Box { struct In {}; };\n"
      "template <class T>\ntemplate <class U>\nstruct S {};\n";
  ParserPool pool;
  Tree tree = pool.parse("cpp", source);
  std::vector<SyntaxSymbol> symbols =
      detail::walk_declarations("cpp", types, tree.root_node(), source, "f.cc", "h");
  ASSERT_EQ(symbols.size(), 3u);
  EXPECT_EQ(symbols[0].qualified_name, "Box");
  EXPECT_EQ(symbols[0].declaration.start_byte, 0);
  EXPECT_EQ(symbols[0].declaration.start_line, 1);
  EXPECT_EQ(symbols[0].declaration.start_character, 0);
  EXPECT_EQ(symbols[1].qualified_name, "Box.In");  // not widened by Box's head
  EXPECT_EQ(symbols[1].declaration.start_byte, static_cast<std::int64_t>(source.find("struct In")));
  EXPECT_EQ(symbols[2].qualified_name, "S");  // from the inner head on
  EXPECT_EQ(symbols[2].declaration.start_byte,
            static_cast<std::int64_t>(source.find("template <class U>")));
}

TEST(Walk, NoRuleYieldsNothing) { EXPECT_TRUE(walk_python(nullptr, "class A: pass\n").empty()); }

// Nesting 50,000 object literals checks that the walk does not exhaust the stack. `x = ` and each
// `{a: ` are 4 characters, so the innermost key sits at 5 + 4 × 49,999 = 200,001.
TEST(Walk, DeepNestingDoesNotExhaustTheStack) {
  constexpr int depth = 50000;
  std::string source = "x = ";
  for (int i = 0; i < depth; ++i) source += "{a: ";
  source += "() => 1";
  for (int i = 0; i < depth; ++i) source += "}";
  source += ";\n";
  ParsedSyntax parsed = testing::extract("javascript", source);
  EXPECT_EQ(parsed.state, ParseState::parsed);
  const std::vector<Row> expected = {{"a", "a.a", "METHOD", "", 0, 5 + 4 * (depth - 1)}};
  EXPECT_EQ(testing::rows_of(parsed.symbols), expected);
}

TEST(RuleProtocol, BrokenNamesAreNoCandidates) {
  ParserPool pool;
  constexpr std::string_view source = "class :\n  def g(self): pass\n";
  Tree tree = pool.parse("python", source);
  // `class :` has no name, so the first root child is an ERROR node. Neither it nor a null node is
  // a valid identifier, so no candidate is built.
  TSNode error = ts_node_named_child(tree.root_node(), 0);
  ASSERT_STREQ(ts_node_type(error), "ERROR");
  EXPECT_FALSE(detail::is_valid_identifier(error));
  EXPECT_FALSE(detail::is_valid_identifier(TSNode{}));
  EXPECT_FALSE(detail::candidate(error, detail::TYPE).has_value());
  // What the broken declaration holds is still found, unqualified.
  const std::vector<Row> expected = {{"g", "g", "METHOD", "", 1, 6}};
  EXPECT_EQ(testing::extract_rows("python", source), expected);
}

TEST(RuleProtocol, FieldChildrenAndChildOfType) {
  ParserPool pool;
  constexpr std::string_view source = "def f(a, b): pass\n";
  Tree tree = pool.parse("python", source);
  TSNode function = ts_node_named_child(tree.root_node(), 0);
  // field_children gives every child under a field name and nothing for an unknown field.
  // child_of_type accepts any of the listed types and here finds the parameters node.
  std::vector<TSNode> names = detail::field_children(function, "name");
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(detail::text(source, names[0]), "f");
  EXPECT_TRUE(detail::field_children(function, "nothing").empty());
  constexpr std::string_view wanted[] = {"parameters", ":"};
  EXPECT_EQ(detail::text(source, detail::child_of_type(function, wanted)), "(a, b)");
}

}  // namespace
}  // namespace dravik::syntax
