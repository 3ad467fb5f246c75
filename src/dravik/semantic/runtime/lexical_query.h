// The text leg's query for zoekt.
//
// zoekt joins the words of a query with an implicit AND, so a query that
// reads as natural language becomes an OR-group of its search tokens, while
// a code-shaped query (zoekt syntax, a single word) passes unchanged. The
// query is then scoped to one repository: an anchored, escaped repository
// filter AND the user's query in parentheses, so nothing in the user's text
// can widen the scope past the repository. Pure; safe on any thread.
#pragma once

#include <string>
#include <vector>

namespace dravik::semantic {

// The query without the marks that set a name apart as code in prose:
// backticks, "()" right after a word, and quotes around a single word
// ("what does `reactive()` do" gives "what does reactive do").
std::string without_code_marks(const std::string& query);

// False when the query is empty, uses zoekt syntax (ZOEKT_SYNTAX_RE) once
// its code marks are set aside (without_code_marks), has fewer than two words
// or, without code marks, fewer than two search tokens: it is then taken as
// code, a search the user wrote for zoekt.
bool reads_as_natural_language(const std::string& query);

// "(" + the query's search tokens joined with " or " + ")" when it reads as
// natural language, else the query itself.
std::string zoekt_lexical_query(const std::string& query);

// `terms` as literal zoekt terms (regular-expression characters escaped),
// joined with " or " and put in parentheses when there are several; empty
// for no terms.
std::string zoekt_any_of(const std::vector<std::string>& terms);

// "r:^<slug>$ ( <lexical> )" with the slug escaped for zoekt's regular
// expressions; just the filter when `lexical` is blank. The blanks inside
// the parentheses keep every form of the lexical query (a field term, a
// negation, a phrase) what it is on its own.
std::string zoekt_repo_query(const std::string& slug, const std::string& lexical);

}  // namespace dravik::semantic
