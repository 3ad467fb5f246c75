// The embedding model handle: which model and revision encode, the query and
// document prefixes, the batch size and the token limit.
//
// Building a handle never loads the model; the first embedding or counting
// call that needs it loads it once (downloading it into the Hugging Face
// cache when it is missing there, unless HF_HUB_OFFLINE=1). The handle never
// prints; its one diagnostic, prefix_warning(), is returned as text.
//
// Thread safety: a handle is used by one thread at a time; default_model()
// may be called from any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dravik/embeddings/extra_missing.h"
#include "dravik/embeddings/precision.h"

namespace dravik::embeddings {

class SentenceModel;

inline const std::string DEFAULT_MODEL = "BAAI/bge-m3";
// Pinned only when the model name equals DEFAULT_MODEL exactly.
inline const std::string DEFAULT_REVISION = "5617a9f61b028005a4858fdac845db406aefb181";
inline constexpr long long DEFAULT_BATCH_SIZE = 8;
// The sequence cap asked of the model, in tokens; the model bounds it by its
// position table (all-MiniLM-L6-v2 holds 512).
inline constexpr size_t MAX_SEQ_LENGTH = 1024;
// The revision of a handle with no pinned revision: part of the identity,
// never passed to the runtime.
inline const std::string UNPINNED = "unpinned";

struct ModelPrefixes {
  std::string key;  // matched case-insensitively as a substring of the model name
  std::string query_prefix;
  std::string doc_prefix;
};
// The known-prefix map, in table order; the longest matching key wins.
const std::vector<ModelPrefixes>& model_prefixes();

// The constructor's arguments; each absent by default.
struct EmbeddingModelOptions {
  std::optional<std::string> model_name = std::nullopt;
  std::optional<std::string> revision = std::nullopt;
  std::optional<long long> batch_size = std::nullopt;
  std::optional<std::string> query_prefix = std::nullopt;
  std::optional<std::string> doc_prefix = std::nullopt;
  std::optional<Precision> precision = std::nullopt;
};

class EmbeddingModel {
 public:
  // Reads DRAVIK_EMBEDDING_MODEL, DRAVIK_EMBEDDING_BATCH_SIZE,
  // DRAVIK_EMBEDDING_QUERY_PREFIX, DRAVIK_EMBEDDING_DOC_PREFIX,
  // DRAVIK_EMBEDDING_PRECISION and DRAVIK_EMBEDDING_TRUST_REMOTE_CODE where
  // the options leave a choice open. Throws ValueError when the batch size
  // variable is consulted and is not an integer, when the batch size comes
  // out below 1, and when the precision variable is consulted and is not one
  // that choose_precision() knows.
  explicit EmbeddingModel(const EmbeddingModelOptions& options = {});
  ~EmbeddingModel();
  EmbeddingModel(EmbeddingModel&&) noexcept;
  EmbeddingModel(const EmbeddingModel&) = delete;
  EmbeddingModel& operator=(const EmbeddingModel&) = delete;

  const std::string model_name;
  const std::string revision;  // a revision of the model's repository, or UNPINNED
  const long long batch_size;  // texts per encoder pass; at least 1
  // The arithmetic of the encoder's linear layers. Vectors of one model in
  // two precisions differ slightly: keys of stored vectors include it.
  const Precision precision;

  // (model_name, revision).
  std::pair<std::string, std::string> identity() const;
  // (query prefix, document prefix).
  std::pair<std::string, std::string> prefixes() const;
  // The warning for a model outside the known-prefix map with no prefix
  // configured; nullopt otherwise.
  std::optional<std::string> prefix_warning() const;

  // One unit-length vector per text, in the order of the texts, each
  // encoded with the document prefix. Loads the model, also for an empty list.
  std::vector<std::vector<float>> embed_texts(const std::vector<std::string>& texts);
  // The length of every vector the model returns. Loads the model.
  size_t dimension();
  // The vector of the query with the query prefix. Loads the model.
  std::vector<float> embed_query(const std::string& query);
  // How many pieces the model's tokenizer cuts `word` into (no prefix, no
  // special tokens): 1 for a word its vocabulary holds whole. Loads the model.
  size_t word_pieces(std::string_view word);
  // How many texts (with the document prefix) have more tokens than the
  // model's sequence cap, so that encoding cuts them. Loads the model only
  // for a non-empty list.
  long long count_oversized(const std::vector<std::string>& texts);

 private:
  SentenceModel& load();
  std::vector<std::vector<float>> encode(const std::vector<std::string>& texts);

  std::unique_ptr<SentenceModel> model_;  // absent until the first successful load
  std::string query_prefix_;
  std::string doc_prefix_;
  bool unlisted_;
  bool trust_remote_code_;
};

// The process-wide handle, built with no options at the first call (a failed
// construction leaves it unbuilt for the next call) and never replaced.
EmbeddingModel& default_model();

}  // namespace dravik::embeddings
