// The sentence-transformers pipeline of a model folder, read from the
// model's own files: modules.json (which modules, in which sub-folders),
// the Pooling module's config.json (CLS or mean) and the Transformer
// module's sentence_bert_config.json (whether texts are lower-cased).
//
// Only the pipeline the runtime can run is accepted: one Transformer, then
// one Pooling, then optionally Normalize (vectors are always normalised). A
// folder without modules.json is a plain transformer, pooled by the mean.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "dravik/embeddings/pooling.h"

namespace dravik::embeddings {

struct SentencePipeline {
  std::string transformer_dir;             // relative to the model folder; "" for the folder itself
  std::optional<std::string> pooling_dir;  // relative; absent without modules.json
  Pooling pooling = Pooling::mean;
  bool do_lower_case = false;
};

// Parses the text of modules.json (nullopt when the folder has none); `where`
// names the file in messages. Module paths are checked to stay inside the
// model folder. Throws ValueError for a module the runtime cannot run; one
// that comes from the model's repository is refused as remote code.
SentencePipeline parse_modules(const std::optional<std::string>& modules_json,
                               const std::string& where, bool trust_remote_code);

// Fills `pooling` and `do_lower_case` from the files in `model_folder`.
// Throws ValueError for a pooling mode other than CLS or mean alone.
void read_pipeline_settings(SentencePipeline& pipeline, const std::filesystem::path& model_folder);

// Reads a whole small text file; nullopt when it does not exist.
std::optional<std::string> read_text_file(const std::filesystem::path& path);

// True when `relative` is a relative path of plain components (no "..",
// no empty or absolute parts): safe to join below a model folder.
bool is_plain_relative_path(const std::string& relative);

}  // namespace dravik::embeddings
