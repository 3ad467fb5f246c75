/*
 * Resolves an embedding model's settings from explicit options first, then environment variables,
 * then built-in defaults, and leaves all costly work to load(). load() opens OpenBLAS, prepares
 * the model folder and builds one SentenceModel, which every later call reuses. encode() splits a
 * text list into batches of batch_size and checks that it got one vector per text. Prefixes are
 * added before both encoding and token counting, so both see the same input.
 */
#include "dravik/embeddings/embedding_model.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "dravik/base/error.h"
#include "dravik/base/text.h"
#include "dravik/embeddings/blas.h"
#include "dravik/embeddings/model_folder.h"
#include "dravik/embeddings/sentence_model.h"

namespace dravik::embeddings {
namespace {

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// An empty model_name option counts as absent and falls through to the variable, then
// DEFAULT_MODEL; an empty variable, by contrast, is returned as is.
std::string choose_model_name(const EmbeddingModelOptions& options) {
  if (options.model_name && !options.model_name->empty()) return *options.model_name;
  return env("DRAVIK_EMBEDDING_MODEL").value_or(DEFAULT_MODEL);
}

// An explicit revision wins even when empty; otherwise only the exact name DEFAULT_MODEL is
// pinned, so a name differing only in case gets UNPINNED.
std::string choose_revision(const EmbeddingModelOptions& options, const std::string& model) {
  if (options.revision) return *options.revision;
  return model == DEFAULT_MODEL ? DEFAULT_REVISION : UNPINNED;
}

// A batch size below 1 would never advance through the texts (0) or yield
// no batches at all (negative), so it is refused here, before any use.
long long choose_batch_size(const EmbeddingModelOptions& options) {
  long long size = DEFAULT_BATCH_SIZE;
  // A batch_size option of 0 counts as unset, letting the variable or the default decide; a
  // negative option is kept and refused below.
  if (options.batch_size && *options.batch_size != 0) {
    size = *options.batch_size;
  } else if (auto value = env("DRAVIK_EMBEDDING_BATCH_SIZE")) {
    auto parsed = text::parse_int(*value);
    if (!parsed) {
      throw ValueError("DRAVIK_EMBEDDING_BATCH_SIZE must be an integer, got " +
                       text::quoted(*value));
    }
    size = *parsed;
  }
  if (size < 1) {
    throw ValueError("the embedding batch size must be at least 1, got " + std::to_string(size));
  }
  return size;
}

// Keys are tried longest first, so the most specific match wins: a name containing both
// "nomic-embed" and "e5" gets the "nomic-embed" entry. Only the name is lowered, so this relies on
// the table's keys being lower case.
const ModelPrefixes* known_prefixes(const std::string& model_name) {
  std::string lowered = text::lower(model_name);
  std::vector<const ModelPrefixes*> keys;
  for (const auto& entry : model_prefixes()) keys.push_back(&entry);
  std::stable_sort(keys.begin(), keys.end(),
                   [](const auto* a, const auto* b) { return a->key.size() > b->key.size(); });
  for (const auto* entry : keys) {
    if (lowered.find(entry->key) != std::string::npos) return entry;
  }
  return nullptr;
}

// The affinity mask can hold fewer CPUs than the machine has; hardware_concurrency() may report 0,
// hence the floor of 1.
int available_cpus() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace

const std::vector<ModelPrefixes>& model_prefixes() {
  static const std::vector<ModelPrefixes> prefixes = {
      {"bge-m3", "", ""},
      {"e5", "query: ", "passage: "},
      {"nomic-embed", "search_query: ", "search_document: "},
  };
  return prefixes;
}

// Members initialise in declaration order, so revision can read the already chosen model_name.
// Each prefix takes the option, else the variable, else the table entry, else empty; an empty
// variable still counts as set and so suppresses the warning.
EmbeddingModel::EmbeddingModel(const EmbeddingModelOptions& options)
    : model_name(choose_model_name(options)),
      revision(choose_revision(options, model_name)),
      batch_size(choose_batch_size(options)),
      precision(options.precision ? *options.precision
                                  : choose_precision(env("DRAVIK_EMBEDDING_PRECISION"))) {
  auto query_variable = env("DRAVIK_EMBEDDING_QUERY_PREFIX");
  auto doc_variable = env("DRAVIK_EMBEDDING_DOC_PREFIX");
  const ModelPrefixes* known = known_prefixes(model_name);
  query_prefix_ =
      options.query_prefix.value_or(query_variable.value_or(known ? known->query_prefix : ""));
  doc_prefix_ = options.doc_prefix.value_or(doc_variable.value_or(known ? known->doc_prefix : ""));
  unlisted_ = known == nullptr && !options.query_prefix && !options.doc_prefix && !query_variable &&
              !doc_variable;
  trust_remote_code_ = env("DRAVIK_EMBEDDING_TRUST_REMOTE_CODE") == "1";
}

EmbeddingModel::~EmbeddingModel() = default;
EmbeddingModel::EmbeddingModel(EmbeddingModel&&) noexcept = default;

std::pair<std::string, std::string> EmbeddingModel::identity() const {
  return {model_name, revision};
}

std::pair<std::string, std::string> EmbeddingModel::prefixes() const {
  return {query_prefix_, doc_prefix_};
}

std::optional<std::string> EmbeddingModel::prefix_warning() const {
  if (!unlisted_) return std::nullopt;
  return "embedding model " + model_name +
         " is not in the known-prefix map; no query/document prefix will be applied. If this "
         "model needs one, set DRAVIK_EMBEDDING_QUERY_PREFIX and DRAVIK_EMBEDDING_DOC_PREFIX.";
}

// If any step throws, model_ stays empty and the next call retries from the start. UNPINNED
// becomes no revision here, so it never reaches folder preparation.
SentenceModel& EmbeddingModel::load() {
  if (model_) return *model_;
  blas::load();  // the runtime's one library loaded at run time
  auto folder = prepare_model_folder(
      model_name, revision == UNPINNED ? std::nullopt : std::optional<std::string>(revision),
      trust_remote_code_);
  auto model = SentenceModel::load(folder, {available_cpus(), trust_remote_code_, precision});
  model->set_max_seq_length(MAX_SEQ_LENGTH);
  model_ = std::move(model);
  return *model_;
}

std::vector<std::vector<float>> EmbeddingModel::encode(const std::vector<std::string>& texts) {
  SentenceModel& model = load();
  std::vector<std::vector<float>> vectors;
  vectors.reserve(texts.size());
  // Example: 20 texts with a batch size of 8 run as [0, 8), [8, 16) and [16, 20); min() clips the
  // last batch.
  const size_t step = static_cast<size_t>(batch_size);
  for (size_t start = 0; start < texts.size(); start += step) {
    std::vector<std::string> batch(
        texts.begin() + static_cast<std::ptrdiff_t>(start),
        texts.begin() + static_cast<std::ptrdiff_t>(std::min(start + step, texts.size())));
    for (auto& vector : model.encode(batch)) vectors.push_back(std::move(vector));
  }
  if (vectors.size() != texts.size()) {
    throw RuntimeError("the embedding model returned " + std::to_string(vectors.size()) +
                       " vectors for " + std::to_string(texts.size()) + " texts");
  }
  return vectors;
}

std::vector<std::vector<float>> EmbeddingModel::embed_texts(const std::vector<std::string>& texts) {
  std::vector<std::string> prefixed;
  prefixed.reserve(texts.size());
  for (const auto& text : texts) prefixed.push_back(doc_prefix_ + text);
  return encode(prefixed);
}

std::vector<float> EmbeddingModel::embed_query(const std::string& query) {
  // encode() throws unless it got exactly one vector back for the one text, so front() has an
  // element.
  return encode({query_prefix_ + query}).front();
}

size_t EmbeddingModel::dimension() { return load().dimension(); }

size_t EmbeddingModel::word_pieces(std::string_view word) { return load().word_pieces(word); }

long long EmbeddingModel::count_oversized(const std::vector<std::string>& texts) {
  // Returning early here is what spares an empty list the model load.
  if (texts.empty()) return 0;
  SentenceModel& model = load();
  long long oversized = 0;
  for (const auto& text : texts) {
    // max_seq_length() is the cap the model kept, which can be lower than MAX_SEQ_LENGTH.
    if (model.count_tokens(doc_prefix_ + text) > model.max_seq_length()) ++oversized;
  }
  return oversized;
}

// If the constructor throws, the static stays unbuilt and the next call constructs it again.
EmbeddingModel& default_model() {
  static EmbeddingModel handle;
  return handle;
}

}  // namespace dravik::embeddings
