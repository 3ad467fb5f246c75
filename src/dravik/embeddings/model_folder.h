// Finds the files of an embedding model in the local Hugging Face cache and
// downloads the missing ones into it.
//
// Only the files the runtime reads are fetched: modules.json, the
// Transformer's config.json, tokenizer.json (with tokenizer_config.json and
// special_tokens_map.json) and sentence_bert_config.json,
// the Pooling module's config.json, and model.safetensors, or
// pytorch_model.bin when the repository has no safetensors file. The cache is
// only written while downloading: files go into snapshots/<commit>/, absent
// optional files are recorded under .no_exist/<commit>/, and refs/<branch>
// is written last. With HF_HUB_OFFLINE=1 nothing is downloaded.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace dravik::embeddings {

// The snapshot folder of `model_name` at `revision` (nullopt: the main
// branch) holding every file the runtime needs. Throws ValueError for an
// unusable name or revision, or a model that needs code from its repository
// (`trust_remote_code` only changes that message), and RuntimeError when the
// model is not cached and cannot be downloaded.
std::filesystem::path prepare_model_folder(const std::string& model_name,
                                           const std::optional<std::string>& revision,
                                           bool trust_remote_code);

}  // namespace dravik::embeddings
