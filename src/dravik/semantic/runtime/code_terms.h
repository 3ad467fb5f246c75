// The words of a question that are spelled like code.
//
// In "where does HTTPResponse read the status line" only HTTPResponse names
// something of the code; "read", "status" and "line" are common words that
// match lines and definitions all over a repository. Hybrid search credits
// its text and symbol legs for a natural-language question only through
// such code terms. Pure; safe on any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dravik::semantic {

// The search tokens of `query` (namefinder::extract_tokens: lower-cased, in
// order of first occurrence) that are written somewhere in the query in a
// code spelling: with "_", "$" or an inner ".", with letters and digits
// mixed, with a lower-case letter followed by a capital (camelCase), or
// with two capitals followed by a lower-case letter (HTTPResponse).
std::vector<std::string> code_terms(std::string_view query);

// Whether `text` holds one of `terms` (lower-case), ignoring ASCII case.
bool mentions_any(std::string_view text, const std::vector<std::string>& terms);

}  // namespace dravik::semantic
