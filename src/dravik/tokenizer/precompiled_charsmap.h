// A SentencePiece "precompiled charsmap": the normalisation table of
// SentencePiece models (NFKC plus its own rules), as a double-array trie from
// UTF-8 byte strings to offsets of NUL-terminated replacements.
//
// Applied the way the reference fast tokenizer applies it: text is cut into
// extended grapheme clusters; a cluster shorter than 6 bytes is replaced as a
// whole by the entry of its SHORTEST prefix that has one, otherwise each code
// point on its own is looked up and kept when it has no entry. (A cluster such
// as "Ａ" + a combining accent therefore loses its accent: that is what the
// reference does.) Immutable after construction; thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dravik::tokenizer {

class PrecompiledCharsmap {
 public:
  // Parses the blob: a little-endian u32 byte size of the trie, the trie's
  // units, then the replacement strings. Throws ValueError when it is malformed.
  explicit PrecompiledCharsmap(std::string_view blob);
  // ascii_ points into replacements_.
  PrecompiledCharsmap(const PrecompiledCharsmap&) = delete;
  PrecompiledCharsmap& operator=(const PrecompiledCharsmap&) = delete;

  // REQUIRES: `text` is valid UTF-8.
  std::string normalize(std::string_view text) const;

 private:
  // The replacement of the shortest prefix of `key` that has an entry.
  std::optional<std::string_view> shortest_prefix_entry(std::string_view key) const;
  // The replacement string that starts at `offset`, if one does.
  std::optional<std::string_view> replacement_at(uint32_t offset) const;
  // Appends the replacement of one grapheme cluster.
  void append_cluster(std::string& out, std::string_view cluster) const;

  std::vector<uint32_t> units_;
  std::string replacements_;
  // shortest_prefix_entry() of each ASCII character alone, the common case.
  std::array<std::optional<std::string_view>, 128> ascii_;
};

}  // namespace dravik::tokenizer
