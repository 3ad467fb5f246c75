/*
 * Parses a SentencePiece charsmap blob into 32-bit trie units and a pool of NUL-terminated
 * replacement strings, then normalises text with it. normalize() answers an ASCII byte that surely
 * forms a cluster of its own from the ascii_ table filled at construction. Any other byte starts
 * an ICU grapheme cluster, which goes through append_cluster() and then shortest_prefix_entry().
 * The ICU iterator is per thread and set up only on first need, so pure-ASCII text never touches
 * ICU.
 */
#include "dravik/tokenizer/precompiled_charsmap.h"

#include <unicode/brkiter.h>
#include <unicode/localpointer.h>
#include <unicode/utext.h>

#include <memory>

#include "dravik/base/error.h"
#include "dravik/base/text.h"
#include "dravik/tokenizer/utf8_walk.h"

namespace dravik::tokenizer {
namespace {

// Fields of a double-array unit (the darts-clone layout SentencePiece writes).
bool has_leaf(uint32_t unit) { return (unit >> 8) & 1; }
uint32_t value(uint32_t unit) { return unit & ((1u << 31) - 1); }
// Bit 31 is kept in the label, so a unit with it set never equals a byte value and ends a lookup.
uint32_t label(uint32_t unit) { return unit & ((1u << 31) | 0xFF); }
// The bits above bit 9, shifted left by 8 more when bit 9 is set: (unit & 1<<9) >> 6 is either 0
// or 8.
size_t offset(uint32_t unit) { return (unit >> 10) << ((unit & (1u << 9)) >> 6); }

// A grapheme-cluster iterator for this thread (ICU iterators are not shareable).
icu::BreakIterator& cluster_iterator() {
  thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> created(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !created) {
      throw RuntimeError(std::string("cannot create a grapheme iterator: ") + u_errorName(status));
    }
    return created;
  }();
  return *iterator;
}

// True when a cluster boundary certainly follows the ASCII byte at `pos`:
// between two ASCII characters there is always one, except inside CR LF.
bool single_ascii_cluster(std::string_view text, size_t pos) {
  if (pos + 1 == text.size()) return true;
  const auto next = static_cast<unsigned char>(text[pos + 1]);
  // A non-ASCII next byte may begin a combining mark that joins this character, so only an ASCII
  // successor proves a boundary, and LF after CR does not.
  return next < 0x80 && !(text[pos] == '\r' && next == '\n');
}

}  // namespace

PrecompiledCharsmap::PrecompiledCharsmap(std::string_view blob) {
  if (blob.size() < 4) throw ValueError("precompiled charsmap: shorter than its header");
  uint32_t trie_bytes = 0;
  // The header is little-endian, read from its highest byte down: bytes 10 00 00 00 give 16, that
  // is four units.
  for (int i = 3; i >= 0; --i) trie_bytes = (trie_bytes << 8) | static_cast<unsigned char>(blob[i]);
  if (trie_bytes > blob.size() - 4)
    throw ValueError("precompiled charsmap: trie size beyond its end");
  units_.resize(trie_bytes / 4);
  for (size_t u = 0; u < units_.size(); ++u) {
    uint32_t unit = 0;
    for (int i = 3; i >= 0; --i)
      unit = (unit << 8) | static_cast<unsigned char>(blob[4 + 4 * u + i]);
    units_[u] = unit;
  }
  // Everything after the units is the replacement pool that the trie's leaf values index into.
  replacements_ = std::string(blob.substr(4 + units_.size() * 4));
  if (!text::is_valid_utf8(replacements_)) {
    throw ValueError("precompiled charsmap: replacement strings are not UTF-8");
  }
  // Byte 0 is skipped because shortest_prefix_entry() stops at NUL, so ascii_[0] stays empty and a
  // NUL is copied unchanged.
  for (int c = 1; c < 128; ++c)
    ascii_[c] = shortest_prefix_entry(std::string(1, static_cast<char>(c)));
}

std::optional<std::string_view> PrecompiledCharsmap::replacement_at(uint32_t start) const {
  if (start >= replacements_.size()) return std::nullopt;
  // An offset on a UTF-8 continuation byte would start mid-character, so it counts as no entry.
  if ((static_cast<unsigned char>(replacements_[start]) & 0xC0) == 0x80) return std::nullopt;
  const size_t end = replacements_.find('\0', start);
  return std::string_view(replacements_)
      .substr(start, end == std::string::npos ? end : end - start);
}

std::optional<std::string_view> PrecompiledCharsmap::shortest_prefix_entry(
    std::string_view key) const {
  if (units_.empty()) return std::nullopt;
  // The root's offset is the base; XORing each byte into the node index picks a child, which
  // counts only if its label equals that byte.
  size_t node = offset(units_[0]);
  for (const char ch : key) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == 0) break;
    node ^= c;
    if (node >= units_.size()) return std::nullopt;
    const uint32_t unit = units_[node];
    if (label(unit) != c) return std::nullopt;
    node ^= offset(unit);
    // Returning at the first leaf is what makes this the shortest prefix with an entry rather than
    // the longest.
    if (has_leaf(unit)) {
      if (node >= units_.size()) return std::nullopt;
      return replacement_at(value(units_[node]));
    }
  }
  return std::nullopt;
}

void PrecompiledCharsmap::append_cluster(std::string& out, std::string_view cluster) const {
  // Only clusters under 6 bytes are tried whole; longer ones and misses fall back to
  // per-code-point lookup.
  if (cluster.size() < 6) {
    if (const auto whole = shortest_prefix_entry(cluster)) {
      out += *whole;
      return;
    }
  }
  for (size_t pos = 0; pos < cluster.size();) {
    const size_t start = pos;
    next_code_point(cluster, pos);
    const std::string_view one = cluster.substr(start, pos - start);
    const auto replacement = shortest_prefix_entry(one);
    out += replacement ? *replacement : one;
  }
}

std::string PrecompiledCharsmap::normalize(std::string_view text) const {
  std::string out;
  out.reserve(text.size());
  icu::BreakIterator* clusters = nullptr;
  icu::LocalUTextPointer utext;
  for (size_t pos = 0; pos < text.size();) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80 && single_ascii_cluster(text, pos)) {
      out += ascii_[byte] ? *ascii_[byte] : std::string_view(&text[pos], 1);
      ++pos;
      continue;
    }
    if (clusters == nullptr) {
      UErrorCode status = U_ZERO_ERROR;
      utext.adoptInstead(
          utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status));
      clusters = &cluster_iterator();
      clusters->setText(utext.getAlias(), status);
      if (U_FAILURE(status)) {
        throw RuntimeError(std::string("cannot iterate grapheme clusters: ") + u_errorName(status));
      }
    }
    // The UText is UTF-8, so following() takes and returns byte offsets; DONE means the cluster
    // runs to the end of the text.
    const int32_t end = clusters->following(static_cast<int32_t>(pos));
    const size_t stop = end == icu::BreakIterator::DONE ? text.size() : static_cast<size_t>(end);
    append_cluster(out, text.substr(pos, stop - pos));
    pos = stop;
  }
  return out;
}

}  // namespace dravik::tokenizer
