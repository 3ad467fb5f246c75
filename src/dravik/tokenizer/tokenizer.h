// The tokenizer of a transformer model, read from its tokenizer.json.
//
// Produces the same token ids as the reference fast tokenizer for the two
// model families the embedding runtime runs: BERT (WordPiece with BERT's
// normaliser and pre-tokeniser) and XLM-RoBERTa (Unigram with a SentencePiece
// character map and Metaspace). A text passes through these stages:
//   added tokens cut out of the raw text ("[CLS]", "<s>", ...)
//   -> normaliser -> added tokens marked "normalized" cut out
//   -> pre-tokeniser -> model, piece by piece
//   -> the post-processor's special tokens around the ids.
//
// A Tokenizer is immutable after load() and cheap to copy (copies share the
// tables); encode() and count() are safe to call from several threads at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

namespace dravik::tokenizer {

class Tokenizer {
 public:
  // Reads a tokenizer.json (WordPiece or Unigram model with the normaliser,
  // pre-tokeniser and post-processor it names). Throws dravik::ValueError
  // (base/error.h) for a file that is malformed or uses a component we do not
  // support, and OsError for one that cannot be read. The padding token comes
  // from the file's "padding", else from the "pad_token" of the
  // tokenizer_config.json or special_tokens_map.json beside it.
  static Tokenizer load(const std::filesystem::path& tokenizer_json);

  // Token ids of `text` with the model's special tokens added as its
  // post-processor says, truncated to at most `max_tokens` ids in total the way
  // the reference fast tokenizer truncates (content cut at the end, special
  // tokens kept). Invalid UTF-8 in `text` is read with U+FFFD replacement.
  // REQUIRES: max_tokens >= the number of special tokens (ValueError otherwise).
  std::vector<int32_t> encode(std::string_view text, size_t max_tokens) const;

  // The untruncated length of encode(text, ...), special tokens included.
  size_t count(std::string_view text) const;

  int32_t pad_id() const;

 private:
  struct Pipeline;
  explicit Tokenizer(std::shared_ptr<const Pipeline> pipeline);

  // Ids of `text` without special tokens. Stops after the piece that makes
  // them reach `limit` (pieces are tokenised independently, so the first
  // `limit` ids are exact).
  std::vector<int32_t> content_ids(std::string_view text, size_t limit) const;

  std::shared_ptr<const Pipeline> pipeline_;
};

}  // namespace dravik::tokenizer
