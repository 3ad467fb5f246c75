/*
 * Reads the added-token list into two sets, one searched in raw text and one in normalised text,
 * and cuts text into plain stretches and whole-token segments. Set::add marks each token's first
 * byte so split() can skip positions no token starts at; the boundary helpers serve single_word
 * tokens and the white-space helpers widen matches for lstrip and rstrip.
 */
#include "dravik/tokenizer/added_tokens.h"

#include <unicode/uchar.h>

#include "dravik/base/text.h"
#include "dravik/tokenizer/char_classes.h"
#include "dravik/tokenizer/utf8_walk.h"

namespace dravik::tokenizer {
namespace {

constexpr std::string_view kName = "added_tokens";

// A character of the regular-expression class \w.
bool is_word_character(char32_t cp) {
  if (cp < 0x80)
    return (cp >= '0' && cp <= '9') || (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z') ||
           cp == '_';
  const auto c = static_cast<UChar32>(cp);
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_hasBinaryProperty(c, UCHAR_JOIN_CONTROL))
    return true;
  const int8_t type = u_charType(c);
  return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK ||
         type == U_COMBINING_SPACING_MARK || type == U_DECIMAL_DIGIT_NUMBER ||
         type == U_CONNECTOR_PUNCTUATION;
}

bool ends_with_word(std::string_view text) {
  if (text.empty()) return false;
  size_t last = text.size();
  // Steps back over UTF-8 continuation bytes (10xxxxxx) to the lead byte of the last code point,
  // which is then decoded.
  do --last;
  while (last > 0 && (static_cast<unsigned char>(text[last]) & 0xC0) == 0x80);
  return is_word_character(next_code_point(text, last));
}

bool starts_with_word(std::string_view text) {
  size_t pos = 0;
  return !text.empty() && is_word_character(next_code_point(text, pos));
}

// Where the white space that ends `text` begins.
size_t trailing_space_start(std::string_view text) {
  // Records the offset just past each non-blank code point, so the result is where trailing white
  // space begins: 0 for empty or all-blank text, 1 for "a  ".
  size_t end = 0;
  for (size_t pos = 0; pos < text.size();) {
    if (!is_whitespace(next_code_point(text, pos))) end = pos;
  }
  return end;
}

// Bytes of white space that `text` starts with.
size_t leading_space_length(std::string_view text) {
  size_t begin = 0;
  for (size_t pos = 0; pos < text.size() && is_whitespace(next_code_point(text, pos));) begin = pos;
  return begin;
}

}  // namespace

AddedTokens::AddedTokens(const Json& config, const Model& model, const Normalizer* normalizer) {
  if (!config.is_array()) fail(kName, "not a list");
  for (const Json& entry : config) {
    Token token{string_field(entry, "content", kName), 0, false, false, false};
    // Skipping empty content keeps content[0] in Set::add in range for raw tokens.
    if (token.content.empty()) continue;
    if (!text::is_valid_utf8(token.content)) fail(kName, "content is not UTF-8");
    const int64_t id = int_field(entry, "id", kName);
    if (id < 0 || id > INT32_MAX)
      fail(kName, "the id of " + text::quoted(token.content) + " is not a token id");
    token.id = model.token_id(token.content).value_or(static_cast<int32_t>(id));
    token.single_word = bool_field(entry, "single_word", kName);
    token.lstrip = bool_field(entry, "lstrip", kName);
    token.rstrip = bool_field(entry, "rstrip", kName);
    if (bool_field(entry, "normalized", kName)) {
      // A normalised token is stored in normalised form so it compares against normalised text;
      // one that normalises to nothing is dropped.
      if (normalizer) normalizer->normalize(token.content);
      if (!token.content.empty()) normalized_.add(std::move(token));
    } else {
      raw_.add(std::move(token));
    }
  }
}

void AddedTokens::Set::add(Token token) {
  first_bytes[static_cast<unsigned char>(token.content[0])] = true;
  tokens.push_back(std::move(token));
}

std::vector<Segment> AddedTokens::split(const Set& set, std::string_view text) {
  std::vector<Segment> segments;
  size_t emitted = 0;  // text before this is already in `segments`
  for (size_t pos = 0; pos < text.size() && !set.tokens.empty();) {
    if (!set.first_bytes[static_cast<unsigned char>(text[pos])]) {
      ++pos;
      continue;
    }
    const Token* match = nullptr;
    // The longest token starting at pos wins; among tokens of equal length the first in list order
    // stays, because the comparison is strict.
    for (const Token& token : set.tokens) {
      if (text.substr(pos).starts_with(token.content) &&
          (match == nullptr || token.content.size() > match->content.size())) {
        match = &token;
      }
    }
    if (match == nullptr) {
      ++pos;
      continue;
    }
    size_t start = pos;
    size_t stop = pos + match->content.size();
    // pos moves past the match before the single_word check, so a rejected match is skipped whole
    // and its text stays in the pending plain stretch.
    pos = stop;
    if (match->single_word && ((start > 0 && ends_with_word(text.substr(0, start))) ||
                               starts_with_word(text.substr(stop)))) {
      continue;
    }
    // Never before emitted, so lstrip cannot take text already given to an earlier segment; "a
    // [CLS]b" with an lstrip "[CLS]" gives "a", then "  [CLS]" as the token, then "b".
    if (match->lstrip) start = std::max(trailing_space_start(text.substr(0, start)), emitted);
    if (match->rstrip) stop += leading_space_length(text.substr(stop));
    if (start > emitted) segments.push_back({text.substr(emitted, start - emitted), std::nullopt});
    segments.push_back({text.substr(start, stop - start), match->id});
    emitted = stop;
    // After rstrip, scanning resumes past the white space the match took in.
    pos = std::max(pos, stop);
  }
  // Text after the last match, or all of it when nothing matched, becomes a final plain segment;
  // empty text yields no segments.
  if (emitted < text.size()) segments.push_back({text.substr(emitted), std::nullopt});
  return segments;
}

}  // namespace dravik::tokenizer
