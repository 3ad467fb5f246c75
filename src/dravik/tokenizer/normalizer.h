// Normalisers: the first stage of tokenisation, rewriting text before it is split.
//
// Built from the "normalizer" object of tokenizer.json: BertNormalizer,
// Precompiled (a SentencePiece character map), Replace, Strip, NFC, NFD, NFKC,
// NFKD and Sequence of these. A normaliser is immutable once built; normalize()
// is safe to call from several threads at once.
#pragma once

#include <memory>
#include <string>

#include "dravik/tokenizer/config_json.h"

namespace dravik::tokenizer {

class Normalizer {
 public:
  virtual ~Normalizer() = default;
  // Rewrites `text`. REQUIRES: `text` is valid UTF-8; it stays so.
  virtual void normalize(std::string& text) const = 0;
};

// The normaliser `config` describes. Throws ValueError for a malformed or
// unsupported one, naming it.
std::unique_ptr<const Normalizer> make_normalizer(const Json& config);

}  // namespace dravik::tokenizer
