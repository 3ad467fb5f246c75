// What the text leg sends zoekt.
//
// A query written for zoekt (a field term such as "sym:Parser", a single
// word or regular expression, a negation, a quoted phrase or a group) is the
// user's own search and passes unchanged. A question in plain words never
// reaches zoekt as it stands: zoekt would join its words with an implicit
// AND and read each as a regular expression, so its punctuation ("+", "(",
// a quote) could make the search fail. For a question the text leg sends its
// code terms instead, each a literal (zoekt_any_of). Either is then scoped to
// one repository: an anchored, escaped repository filter AND the query in
// parentheses, so nothing in the user's text can widen the scope past the
// repository. Pure; safe on any thread.
#pragma once

#include <string>
#include <vector>

namespace dravik::semantic {

// The query without the marks that set a name apart as code in prose:
// backticks, "()" right after a word, and quotes around a single word
// ("what does `reactive()` do" gives "what does reactive do").
std::string without_code_marks(const std::string& query);

// Whether the query is a question in plain words rather than one written for
// zoekt. Once its code marks are set aside (without_code_marks): never with
// a zoekt field prefix (has_zoekt_field: "r:", "sym:", ...); always with at
// least three words of prose (letters only, once the punctuation around them
// is set aside; "or" is no prose), whatever punctuation the rest holds;
// otherwise only without zoekt syntax, with at least two words and, unless
// code marks were set aside, two search tokens.
bool reads_as_natural_language(const std::string& query);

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
