/*
 * Scans the text word by word for class, struct or union, then reads up to six words after the
 * keyword to find macros placed before the real name. A head qualifies when its last word is
 * "final" or it is followed by "{" or a lone ":". It must also have at least two words besides
 * "final", every word but the last must be a macro name, and the tree must read the first word as
 * the name of a bodiless specifier. Each macro's TSRange gets its points by advancing from that
 * first word's start point.
 */
#include "dravik/syntax/class_head_macros.h"

#include <cstdint>

#include "dravik/syntax/macro_words.h"
#include "dravik/syntax/rule_protocol.h"

namespace dravik::syntax::detail {
namespace {

constexpr std::string_view CLASS_KEYWORDS[] = {"class", "struct", "union"};
constexpr std::string_view CLASS_SPECIFIERS[] = {"class_specifier", "struct_specifier",
                                                 "union_specifier"};
// Words read after the keyword: a few macros, the name and "final".
constexpr std::size_t MAX_HEAD_WORDS = 6;

struct Word {
  uint32_t start;
  uint32_t end;
};

// The words of a class head after its keyword, up to the first character
// that is neither blank nor part of a word; `rest` is set to that position.
std::vector<Word> head_words(std::string_view source, std::size_t at, std::size_t& rest) {
  std::vector<Word> words;
  while (words.size() < MAX_HEAD_WORDS) {
    while (at < source.size() && is_blank(source[at])) ++at;
    const std::size_t start = at;
    while (at < source.size() && is_word_char(source[at])) ++at;
    // A word that starts with a digit ends the head, and a sixth word ends it too even when more
    // follow.
    if (at == start || (source[start] >= '0' && source[start] <= '9')) break;
    words.push_back({static_cast<uint32_t>(start), static_cast<uint32_t>(at)});
  }
  while (at < source.size() && is_blank(source[at])) ++at;
  // rest is the first non-blank position after the words, where "{" or ":" is looked for.
  rest = at;
  return words;
}

std::string_view word_text(std::string_view source, Word word) {
  return source.substr(word.start, word.end - word.start);
}

// True when the tree reads `word` as the name of a specifier without a body.
bool is_read_as_class_name(TSNode root, Word word) {
  TSNode node = ts_node_descendant_for_byte_range(root, word.start, word.end);
  if (ts_node_is_null(node) || ts_node_start_byte(node) != word.start ||
      ts_node_end_byte(node) != word.end || node_type(node) != "type_identifier") {
    return false;
  }
  TSNode specifier = ts_node_parent(node);
  return !ts_node_is_null(specifier) && type_in(node_type(specifier), CLASS_SPECIFIERS) &&
         ts_node_eq(field(specifier, "name"), node) && ts_node_is_null(field(specifier, "body"));
}

}  // namespace

std::vector<TSRange> class_head_macros(TSNode root, std::string_view source) {
  std::vector<TSRange> macros;
  std::size_t at = 0;
  while (at < source.size()) {
    if (!is_word_char(source[at])) {
      ++at;
      continue;
    }
    const std::size_t start = at;
    while (at < source.size() && is_word_char(source[at])) ++at;
    // Whole words are consumed before the comparison, so "subclass" never matches "class".
    if (!type_in(source.substr(start, at - start), CLASS_KEYWORDS)) continue;

    std::size_t rest = 0;
    std::vector<Word> words = head_words(source, at, rest);
    bool opens = false;
    // For "struct CV_EXPORTS Point final : Base {" the words are CV_EXPORTS, Point and final;
    // dropping final leaves the macro and the name.
    if (!words.empty() && word_text(source, words.back()) == "final") {
      words.pop_back();
      opens = true;
    } else if (rest < source.size()) {
      opens = source[rest] == '{' ||
              (source[rest] == ':' && (rest + 1 == source.size() || source[rest + 1] != ':'));
    }
    // A single word such as "DB" in "class DB {" has no macro before it.
    if (!opens || words.size() < 2) continue;
    words.pop_back();  // the class name
    bool all_macros = true;
    for (Word word : words) all_macros = all_macros && is_macro_name(word_text(source, word));
    // Only the first word is checked against the tree, since that is the word the grammar took for
    // the class name.
    if (!all_macros || !is_read_as_class_name(root, words.front())) continue;

    // Every range in this head is advanced from the first macro's byte and point.
    const uint32_t origin = words.front().start;
    const TSPoint origin_point =
        ts_node_start_point(ts_node_descendant_for_byte_range(root, origin, words.front().end));
    for (Word word : words) {
      macros.push_back({advance(source, origin, origin_point, word.start),
                        advance(source, origin, origin_point, word.end), word.start, word.end});
    }
  }
  return macros;
}

}  // namespace dravik::syntax::detail
