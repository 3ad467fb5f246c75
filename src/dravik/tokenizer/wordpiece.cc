/*
 * Builds the WordPiece model from a tokenizer.json model object and splits pieces greedily into
 * ids. Tries::read gathers the vocabulary and both tries before any member exists. The private
 * constructor moves them in, then reads the character limit and resolves the unknown token through
 * token_id, which needs vocab_ already filled. tokenize matches the first part of a piece in
 * words_ and each later part in continuations_. On any gap it replaces every id it appended for
 * that piece with the single unknown id.
 */
#include "dravik/tokenizer/wordpiece.h"

#include "dravik/base/text.h"
#include "dravik/tokenizer/utf8_walk.h"

namespace dravik::tokenizer {
namespace {

constexpr std::string_view kName = "model WordPiece";

}  // namespace

// The vocabulary as the two tries, read before the members are built.
struct WordPiece::Tries {
  Vocabulary vocab;
  ByteTrie words, continuations;

  // Every entry goes into the words trie. One that begins with the prefix also goes into
  // continuations, keyed without the prefix, so with prefix "##" the entry "##ing" is found there
  // as "ing". With an empty prefix every entry qualifies.
  static Tries read(const Json& config) {
    const std::string prefix = string_field(config, "continuing_subword_prefix", kName);
    const Json& entries = field(config, "vocab", kName);
    if (!entries.is_object()) fail(kName, "\"vocab\" is not an object");
    Vocabulary vocab;
    std::vector<std::string> words, continuations;
    std::vector<int32_t> word_ids, continuation_ids;
    for (const auto& [token, id] : entries.items()) {
      if (!id.is_number_integer() || id.get<int64_t>() < 0 || id.get<int64_t>() > INT32_MAX) {
        fail(kName, "the id of " + text::quoted(token) + " is not a token id");
      }
      vocab[token] = id.get<int32_t>();
      words.push_back(token);
      word_ids.push_back(id.get<int32_t>());
      if (token.starts_with(prefix)) {
        continuations.push_back(token.substr(prefix.size()));
        continuation_ids.push_back(id.get<int32_t>());
      }
    }
    return {std::move(vocab), ByteTrie(words, word_ids), ByteTrie(continuations, continuation_ids)};
  }
};

WordPiece::WordPiece(const Json& config) : WordPiece(config, Tries::read(config)) {}

WordPiece::WordPiece(const Json& config, Tries tries)
    : vocab_(std::move(tries.vocab)),
      words_(std::move(tries.words)),
      continuations_(std::move(tries.continuations)) {
  const int64_t max_chars = int_field(config, "max_input_chars_per_word", kName);
  if (max_chars < 0) fail(kName, "\"max_input_chars_per_word\" is negative");
  max_chars_per_word_ = static_cast<size_t>(max_chars);
  const std::string unk = string_field(config, "unk_token", kName);
  const auto unk_id = token_id(unk);
  if (!unk_id) fail(kName, "the unknown token " + text::quoted(unk) + " is not in the vocabulary");
  unk_id_ = *unk_id;
}

std::optional<int32_t> WordPiece::token_id(std::string_view token) const {
  const auto it = vocab_.find(token);
  if (it == vocab_.end()) return std::nullopt;
  return it->second;
}

void WordPiece::tokenize(std::string_view piece, std::vector<int32_t>& ids) const {
  if (text::length(piece) > max_chars_per_word_) {
    ids.push_back(unk_id_);
    return;
  }
  // Ids before this index belong to earlier pieces and survive a failure here.
  const size_t first_new = ids.size();
  for (size_t start = 0; start < piece.size();) {
    // The longest entry the rest of the word starts with (entries are whole
    // UTF-8 sequences, so it ends on a character boundary).
    size_t length = 0;
    int32_t id = 0;
    (start == 0 ? words_ : continuations_)
        .for_each_prefix(piece.substr(start), [&](size_t n, int32_t v) {
          length = n;
          id = v;
        });
    // No entry matches at this position, e.g. in "unx" with "un" present and no continuation "x":
    // the ids already pushed for the piece are discarded and the whole piece becomes one unknown
    // id.
    if (length == 0) {
      ids.resize(first_new);
      ids.push_back(unk_id_);
      return;
    }
    ids.push_back(id);
    start += length;
  }
}

}  // namespace dravik::tokenizer
