// A loaded sentence-embedding model: the tokenizer, the transformer encoder
// and the sentence-transformers pipeline of one model folder, run as the
// reference stack runs them (texts stripped and, when the pipeline says so,
// lower-cased; cut at the sequence cap; pooled; normalised).
//
// The model owns its weights and one thread pool, on whose threads its
// OpenBLAS products run. Thread safety: encode() is used by one thread at a
// time; count_tokens() and word_pieces() are safe from any thread.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dravik/embeddings/encoder.h"
#include "dravik/embeddings/precision.h"
#include "dravik/embeddings/sentence_pipeline.h"
#include "dravik/embeddings/thread_pool.h"
#include "dravik/tokenizer/tokenizer.h"

namespace dravik::embeddings {

class SentenceModel {
 public:
  struct Options {
    int threads = 1;                        // the pool's thread count
    bool trust_remote_code = false;         // only changes the refusal's message
    Precision precision = Precision::fp32;  // of the encoder's linear layers
  };

  // Reads the model in `folder` (as prepare_model_folder() leaves it):
  // weights from model.safetensors, else pytorch_model.bin. Throws ValueError
  // for a damaged or unsupported model.
  static std::unique_ptr<SentenceModel> load(const std::filesystem::path& folder,
                                             const Options& options);

  // Sets the sequence cap to `requested` tokens, bounded by what the
  // model's position table holds (512 for BERT-base-sized tables).
  void set_max_seq_length(size_t requested);
  size_t max_seq_length() const { return max_seq_length_; }
  size_t dimension() const { return static_cast<size_t>(encoder_.config().hidden_size); }

  // One unit-length vector per text, in order; all texts in one pass.
  std::vector<std::vector<float>> encode(const std::vector<std::string>& texts);

  // The token count of `text` as the model's tokenizer sees it, untruncated,
  // special tokens included.
  size_t count_tokens(std::string_view text) const { return tokenizer_.count(text); }
  // How many pieces the tokenizer cuts `word` into, special tokens left out:
  // 1 for a word its vocabulary holds whole. Safe from any thread.
  size_t word_pieces(std::string_view word) const { return count_tokens(word) - count_tokens(""); }

 private:
  SentenceModel(tokenizer::Tokenizer tokenizer, Encoder encoder, SentencePipeline pipeline,
                int threads);

  tokenizer::Tokenizer tokenizer_;
  Encoder encoder_;
  SentencePipeline pipeline_;
  ThreadPool pool_;
  size_t max_seq_length_;
};

}  // namespace dravik::embeddings
