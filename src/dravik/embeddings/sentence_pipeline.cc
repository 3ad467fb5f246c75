/*
 * Turns modules.json and the per-module settings files into a SentencePipeline. parse_modules
 * validates each module's type and path and records the Transformer and Pooling sub-folders,
 * accepting only the order Transformer, Pooling, optional Normalize. read_pipeline_settings must
 * run after it, because it reads sentence_bert_config.json and the pooling config.json from those
 * recorded folders. A file that cannot be opened gives nullopt from read_text_file, while text
 * that is not JSON is a ValueError naming the file.
 */
#include "dravik/embeddings/sentence_pipeline.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "dravik/base/error.h"
#include "dravik/embeddings/remote_code.h"

namespace dravik::embeddings {
namespace {

namespace fs = std::filesystem;

const std::string MODULE_PREFIX = "sentence_transformers.models.";

// With exceptions off, nlohmann returns a discarded value for bad text instead of throwing, so the
// error can name the file.
nlohmann::json parse_object(const std::string& text, const std::string& where) {
  nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded()) throw ValueError(where + ": not valid JSON");
  return json;
}

// Only a JSON true counts: a missing key, a string "true" or the number 1 all give false.
bool flag(const nlohmann::json& config, const char* key) {
  return config.contains(key) && config[key].is_boolean() && config[key].get<bool>();
}

}  // namespace

std::optional<std::string> read_text_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Any failure to open, not only a missing file, gives nullopt.
  if (!in) return std::nullopt;
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Examples: "1_Pooling" and "a/b" pass; "/abs", "a\\b", "a//b", "a/", "./a" and "../x" fail.
bool is_plain_relative_path(const std::string& relative) {
  if (relative.empty() || relative.front() == '/' || relative.find('\\') != std::string::npos) {
    return false;
  }
  size_t start = 0;
  // The <= lets a trailing slash yield a last, empty part. For "a/", the parts are "a", then "" at
  // start 2, so it is rejected. For "a", start becomes 2 > 1 and the loop ends.
  while (start <= relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    std::string part = relative.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

SentencePipeline parse_modules(const std::optional<std::string>& modules_json,
                               const std::string& where, bool trust_remote_code) {
  SentencePipeline pipeline;
  if (!modules_json) return pipeline;
  nlohmann::json modules = parse_object(*modules_json, where);
  if (!modules.is_array()) throw ValueError(where + ": not a list of modules");
  std::vector<std::string> kinds;
  for (const auto& module : modules) {
    if (!module.is_object() || !module.contains("type") || !module["type"].is_string()) {
      throw ValueError(where + ": a module without a type");
    }
    std::string type = module["type"].get<std::string>();
    // Any type outside the sentence_transformers.models namespace goes to the remote-code refusal.
    if (!type.starts_with(MODULE_PREFIX)) {
      throw_remote_code_refused(where + " names the module " + type, trust_remote_code);
    }
    std::string kind = type.substr(MODULE_PREFIX.size());
    // A missing or non-string path gives "", the model folder itself, which needs no check.
    std::string path = module.contains("path") && module["path"].is_string()
                           ? module["path"].get<std::string>()
                           : "";
    if (!path.empty() && !is_plain_relative_path(path)) {
      throw ValueError(where + ": the module path '" + path + "' leaves the model folder");
    }
    if (kind == "Transformer") {
      pipeline.transformer_dir = path;
    } else if (kind == "Pooling") {
      pipeline.pooling_dir = path;
    } else if (kind != "Normalize") {
      throw ValueError(where + ": the module " + type +
                       " is not supported (Transformer, Pooling and Normalize are)");
    }
    kinds.push_back(kind);
  }
  // The order is checked only after all modules are read. [Transformer, Pooling, Normalize]
  // passes. [Pooling, Transformer], a lone Transformer or two Poolings fail, even though a
  // repeated module has already overwritten its directory.
  bool supported = (kinds.size() == 2 || kinds.size() == 3) && kinds[0] == "Transformer" &&
                   kinds[1] == "Pooling" && (kinds.size() == 2 || kinds[2] == "Normalize");
  if (!supported) {
    throw ValueError(where + ": the pipeline is not Transformer, Pooling and optionally Normalize");
  }
  return pipeline;
}

void read_pipeline_settings(SentencePipeline& pipeline, const fs::path& model_folder) {
  fs::path transformer = model_folder / pipeline.transformer_dir;
  fs::path sbert_path = transformer / "sentence_bert_config.json";
  // sentence_bert_config.json is optional; without it do_lower_case stays false.
  if (auto text = read_text_file(sbert_path)) {
    nlohmann::json config = parse_object(*text, sbert_path.string());
    pipeline.do_lower_case = flag(config, "do_lower_case");
  }
  if (!pipeline.pooling_dir) return;
  fs::path pooling_path = model_folder / *pipeline.pooling_dir / "config.json";
  auto text = read_text_file(pooling_path);
  // pooling_dir is set only when modules.json lists a Pooling module, and then its config must
  // exist.
  if (!text) throw ValueError("the model has no pooling settings at " + pooling_path.string());
  nlohmann::json config = parse_object(*text, pooling_path.string());
  bool cls = flag(config, "pooling_mode_cls_token");
  bool mean = flag(config, "pooling_mode_mean_tokens");
  // A pooling_mode string overrides both boolean flags: {"pooling_mode_cls_token": true,
  // "pooling_mode": "mean"} gives mean.
  if (config.contains("pooling_mode") && config["pooling_mode"].is_string()) {
    std::string mode = config["pooling_mode"].get<std::string>();
    cls = mode == "cls";
    mean = mode == "mean";
    if (!cls && !mean) {
      throw ValueError(pooling_path.string() + ": the pooling mode '" + mode +
                       "' is not supported (cls, mean)");
    }
  }
  // This scan runs even when pooling_mode was given, so a true pooling_mode_max_tokens still
  // rejects the file. The key "pooling_mode" itself lacks the trailing underscore and is not
  // matched.
  bool others = false;
  for (const auto& [key, value] : config.items()) {
    if (key.starts_with("pooling_mode_") && key != "pooling_mode_cls_token" &&
        key != "pooling_mode_mean_tokens" && value.is_boolean() && value.get<bool>()) {
      others = true;
    }
  }
  // cls == mean catches both cases: both set and neither set.
  if (cls == mean || others) {
    throw ValueError(pooling_path.string() +
                     ": only CLS pooling or mean pooling alone is supported");
  }
  pipeline.pooling = cls ? Pooling::cls : Pooling::mean;
}

}  // namespace dravik::embeddings
