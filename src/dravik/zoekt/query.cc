/*
 * Parses query text by recursive descent. Lexer cuts the text into word, group, negation and "or"
 * tokens, counting open groups so that a ")" inside a word stays text unless it closes a group.
 * Parser builds the tree through parse_either, parse_all and parse_unary, and records each term in
 * terms_ together with its own case:auto decision. Because case: may appear anywhere, sensitivity
 * is settled for all terms only after parsing ends, and the last case: seen wins.
 */
#include "dravik/zoekt/query.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <optional>

#include "dravik/base/text.h"

namespace dravik::zoekt {
namespace {

enum class CaseMode { automatic, yes, no };

// Field names of the wider language that this server refuses with QueryError rather than reading
// as plain text.
constexpr std::array<std::string_view, 9> kRefusedFields = {
    "sym", "lang", "l", "branch", "type", "archived", "fork", "public", "meta"};

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

struct Token {
  enum class Kind { end, word, open, close, negate, either };
  Kind kind = Kind::end;
  std::string text;
  // Leading characters of `text` that were not inside quotes.
  size_t unquoted_prefix = 0;
  bool quoted = false;
};

Token token_of(Token::Kind kind) {
  Token token;
  token.kind = kind;
  return token;
}

QueryNode node_of(QueryNode::Kind kind, size_t term = 0) {
  QueryNode node;
  node.kind = kind;
  node.term = term;
  return node;
}

class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) {}

  Token next() {
    while (at_ < text_.size() && is_blank(text_[at_])) ++at_;
    // A default Token is Kind::end, returned once only blanks remain.
    if (at_ == text_.size()) return {};
    const char c = text_[at_];
    if (c == '(') {
      ++at_;
      ++open_groups_;
      return token_of(Token::Kind::open);
    }
    // A ")" with no group open falls through to read_word and becomes ordinary text.
    if (c == ')' && open_groups_ > 0) {
      ++at_;
      --open_groups_;
      return token_of(Token::Kind::close);
    }
    // A "-" is negation only when text follows it directly; in "a - b" the "-" is read as a word.
    if (c == '-' && at_ + 1 < text_.size() && !is_blank(text_[at_ + 1])) {
      ++at_;
      return token_of(Token::Kind::negate);
    }
    Token word = read_word();
    // Only the bare unquoted word or is the operator; a quoted "or" or a capitalised OR is a term.
    if (!word.quoted && word.text == "or") word.kind = Token::Kind::either;
    return word;
  }

 private:
  // Reads up to a blank. A quote appends the phrase and marks the word quoted, after which
  // unquoted_prefix stops growing, so file:"a b" gives the text file:a b with a prefix of 5.
  Token read_word() {
    Token word = token_of(Token::Kind::word);
    int own_parens = 0;
    while (at_ < text_.size() && !is_blank(text_[at_])) {
      const char c = text_[at_];
      if (c == '"') {
        read_phrase(word.text);
        word.quoted = true;
        continue;
      }
      // Parentheses opened in this word are balanced first: in foo() the ")" is text, while in (a
      // or b) the ")" after b ends the word and is left to close the group.
      if (c == ')') {
        if (own_parens > 0) {
          --own_parens;
        } else if (open_groups_ > 0) {
          break;
        }
      } else if (c == '(') {
        ++own_parens;
      }
      word.text += c;
      if (!word.quoted) ++word.unquoted_prefix;
      ++at_;
    }
    return word;
  }

  void read_phrase(std::string& out) {
    ++at_;  // the opening quote
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return;
      if (c == '\\' && at_ < text_.size() && (text_[at_] == '"' || text_[at_] == '\\')) {
        out += text_[at_++];
      } else {
        out += c;
      }
    }
    throw QueryError("unterminated quoted phrase");
  }

  std::string_view text_;
  size_t at_ = 0;
  int open_groups_ = 0;
};

// With skip_escaped, the character right after a backslash is not judged, so the regex \S stays
// case-insensitive under case:auto; letters are tested with ICU's u_isupper over code points.
bool has_upper_case(std::string_view text, bool skip_escaped) {
  bool escaped = false;
  for (const char32_t c : text::code_points(text)) {
    if (escaped) {
      escaped = false;
      continue;
    }
    if (skip_escaped && c == U'\\') {
      escaped = true;
      continue;
    }
    if (u_isupper(static_cast<UChar32>(c))) return true;
  }
  return false;
}

class Parser {
 public:
  explicit Parser(std::string_view text) : lexer_(text) { advance(); }

  Query parse() {
    Query query;
    if (token_.kind != Token::Kind::end) query.root = parse_either();
    if (token_.kind != Token::Kind::end) throw QueryError("unexpected text after the query");
    // case:yes or case:no overrides every term; otherwise each term keeps its own automatic
    // decision.
    for (auto& [term, automatic] : terms_) {
      if (case_mode_ == CaseMode::yes) {
        term.case_sensitive = true;
      } else if (case_mode_ == CaseMode::no) {
        term.case_sensitive = false;
      } else {
        term.case_sensitive = automatic;
      }
      query.terms.push_back(std::move(term));
    }
    return query;
  }

 private:
  void advance() { token_ = lexer_.next(); }

  QueryNode parse_either() {
    QueryNode first = parse_all();
    if (token_.kind != Token::Kind::either) return first;
    QueryNode either = node_of(QueryNode::Kind::disjunction);
    either.children.push_back(std::move(first));
    while (token_.kind == Token::Kind::either) {
      advance();
      // Catches "a or" and "(a or)" here, naming the "or" in the error.
      if (token_.kind == Token::Kind::end || token_.kind == Token::Kind::close) {
        throw QueryError("\"or\" needs a term on each side");
      }
      either.children.push_back(parse_all());
    }
    return either;
  }

  QueryNode parse_all() {
    QueryNode all = node_of(QueryNode::Kind::conjunction);
    while (token_.kind != Token::Kind::end && token_.kind != Token::Kind::close &&
           token_.kind != Token::Kind::either) {
      all.children.push_back(parse_unary());
    }
    if (all.children.empty()) {
      throw QueryError(token_.kind == Token::Kind::either ? "\"or\" needs a term on each side"
                                                          : "expected a term");
    }
    // A single term is returned unwrapped rather than as a one-child conjunction.
    if (all.children.size() == 1) return std::move(all.children.front());
    return all;
  }

  QueryNode parse_unary() {
    switch (token_.kind) {
      case Token::Kind::negate: {
        advance();
        // Another "-" is allowed, so "- -a" nests two negations.
        if (token_.kind != Token::Kind::word && token_.kind != Token::Kind::open &&
            token_.kind != Token::Kind::negate) {
          throw QueryError("\"-\" needs a term after it");
        }
        QueryNode negation = node_of(QueryNode::Kind::negation);
        negation.children.push_back(parse_unary());
        return negation;
      }
      case Token::Kind::open: {
        advance();
        if (token_.kind == Token::Kind::close) throw QueryError("empty group ()");
        QueryNode group = parse_either();
        if (token_.kind != Token::Kind::close) throw QueryError("missing closing )");
        advance();
        return group;
      }
      default: {
        // Only words reach here: end, ")" and "or" stop parse_all first.
        Token word = std::move(token_);
        advance();
        return term_node(word);
      }
    }
  }

  QueryNode add_term(Term term, bool automatic_case) {
    terms_.emplace_back(std::move(term), automatic_case);
    return node_of(QueryNode::Kind::term, terms_.size() - 1);
  }

  QueryNode term_node(const Token& word) {
    const size_t colon = word.text.find(':');
    // A colon counts only inside the unquoted prefix: a quoted "a:b", or x"y:z (text xy:z, prefix
    // 1, colon at 2), is a literal.
    if (colon == std::string::npos || colon >= word.unquoted_prefix) {
      return content_literal(word.text);
    }
    const std::string field = word.text.substr(0, colon);
    const std::string value = word.text.substr(colon + 1);
    const auto regex_term = [&](TermField target) {
      if (value.empty()) throw QueryError("empty value after \"" + field + ":\"");
      // The raw value is kept; it is checked as a regular expression only when compiled.
      return add_term({target, value, true, false}, has_upper_case(value, true));
    };
    if (field == "r" || field == "repo") return regex_term(TermField::repository);
    if (field == "f" || field == "file") return regex_term(TermField::path);
    if (field == "regex") return regex_term(TermField::content);
    if (field == "c" || field == "content") {
      if (value.empty()) throw QueryError("empty value after \"" + field + ":\"");
      return content_literal(value);
    }
    if (field == "case") {
      if (value == "yes") {
        case_mode_ = CaseMode::yes;
      } else if (value == "no") {
        case_mode_ = CaseMode::no;
      } else if (value == "auto") {
        case_mode_ = CaseMode::automatic;
      } else {
        throw QueryError("case: takes yes, no or auto, not \"" + value + "\"");
      }
      // case: adds no term of its own and yields a match_all node in its place.
      return node_of(QueryNode::Kind::match_all);
    }
    if (std::find(kRefusedFields.begin(), kRefusedFields.end(), field) != kRefusedFields.end()) {
      throw QueryError("unsupported query field \"" + field + ":\"");
    }
    // Any other name, such as in std::vector, keeps the whole word, colon included, as a literal.
    return content_literal(word.text);
  }

  QueryNode content_literal(const std::string& text) {
    if (text.empty()) throw QueryError("empty phrase \"\"");
    return add_term({TermField::content, text, false, false}, has_upper_case(text, false));
  }

  Lexer lexer_;
  Token token_;
  CaseMode case_mode_ = CaseMode::automatic;
  std::vector<std::pair<Term, bool>> terms_;  // with the case:auto decision
};

}  // namespace

Query parse_query(std::string_view text) { return Parser(text).parse(); }

}  // namespace dravik::zoekt
