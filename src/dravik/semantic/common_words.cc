/*
 * Builds, on first use, a set of the words in a built-in tab-separated frequency table whose
 * centibel value is at most COMMON_WORD_CENTIBELS, and answers lookups against that set.
 */
#include "dravik/semantic/common_words.h"

#include <charconv>
#include <string>
#include <unordered_set>

#include "dravik/semantic/common_words_table.h"

namespace dravik::semantic {
namespace {

std::unordered_set<std::string_view> load_common_words() {
  std::unordered_set<std::string_view> words;
  std::string_view rest = COMMON_WORDS_TSV;
  while (!rest.empty()) {
    // A last line without '\n' is still read, because end becomes rest.size().
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    int centibels = 0;
    // A value that fails to parse leaves centibels at 0, so that word counts as common.
    std::from_chars(line.data() + tab + 1, line.data() + line.size(), centibels);
    // Most frequent first: the rest are rarer.
    if (centibels > COMMON_WORD_CENTIBELS) break;
    words.insert(line.substr(0, tab));
  }
  return words;
}

}  // namespace

bool is_common_word(std::string_view word) {
  // Built once, on the first call; C++ runs a local static's initialization only once, even across
  // threads.
  static const std::unordered_set<std::string_view> words = load_common_words();
  return words.contains(word);
}

}  // namespace dravik::semantic
