/*
 * Parses a model's config.json into an EncoderConfig and refuses anything the encoder cannot run.
 * read_encoder_config loads the whole file, rejects non-objects and models that map to repository
 * code, then checks the architecture, activation and position scheme as strings through text().
 * Each size goes through extent(), which bounds it to [0, MAX_EXTENT]. Cross-field checks come
 * last, once every size is known, because max_tokens() depends on the architecture and pad id just
 * read.
 */
#include "dravik/embeddings/encoder_config.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "dravik/base/error.h"
#include "dravik/embeddings/remote_code.h"

namespace dravik::embeddings {
namespace {

// Larger extents are no real encoder's; refusing them early keeps a damaged
// config from sizing buffers.
constexpr int64_t MAX_EXTENT = int64_t{1} << 24;

// Returns the integer at `key`. An absent key yields `fallback` when one is given, and otherwise a
// ValueError naming the file. Floats, strings, negatives and values above 2^24 are all refused
// alike.
int64_t extent(const nlohmann::json& config, const char* key, const std::string& where,
               std::optional<int64_t> fallback = std::nullopt) {
  if (!config.contains(key)) {
    if (fallback) return *fallback;
    throw ValueError(where + ": \"" + key + "\" is missing");
  }
  const auto& value = config[key];
  if (!value.is_number_integer() || value.get<int64_t>() < 0 || value.get<int64_t>() > MAX_EXTENT) {
    throw ValueError(where + ": \"" + key + "\" is not a usable size");
  }
  return value.get<int64_t>();
}

// A null value counts as absent. A non-string yields "?", which matches no accepted name below, so
// it fails with an error message that shows it.
std::string text(const nlohmann::json& config, const char* key, const std::string& fallback) {
  if (!config.contains(key) || config[key].is_null()) return fallback;
  if (!config[key].is_string()) return "?";
  return config[key].get<std::string>();
}

}  // namespace

// Example: XLM-RoBERTa with pad_token_id 1 and 514 position rows starts at 2, so max_tokens() is
// 512. BERT starts at 0 and keeps every row.
int64_t EncoderConfig::first_position() const {
  return architecture == Architecture::xlm_roberta ? pad_token_id + 1 : 0;
}

int64_t EncoderConfig::max_tokens() const { return max_positions - first_position(); }

EncoderConfig read_encoder_config(const std::filesystem::path& config_json,
                                  bool trust_remote_code) {
  const std::string where = config_json.string();
  std::ifstream in(config_json, std::ios::binary);
  if (!in) throw ValueError("cannot read " + where);
  std::stringstream buffer;
  buffer << in.rdbuf();
  // With exceptions turned off, malformed JSON yields a discarded value, which the is_object test
  // rejects like any other non-object.
  nlohmann::json config = nlohmann::json::parse(buffer.str(), nullptr, false);
  if (!config.is_object()) throw ValueError(where + ": not a JSON object");
  // This is checked before the model type, so such a model is refused for its repository code even
  // when its type is also unsupported.
  if (config.contains("auto_map")) {
    throw_remote_code_refused(where + " maps the model to classes from its repository",
                              trust_remote_code);
  }

  EncoderConfig c;
  std::string model_type = text(config, "model_type", "");
  if (model_type == "bert") {
    c.architecture = Architecture::bert;
  } else if (model_type == "xlm-roberta") {
    c.architecture = Architecture::xlm_roberta;
  } else {
    throw ValueError(where + ": the model type '" + model_type +
                     "' is not supported (supported: bert, xlm-roberta)");
  }
  std::string activation = text(config, "hidden_act", "gelu");
  if (activation != "gelu") {
    throw ValueError(where + ": the activation '" + activation + "' is not supported (gelu)");
  }
  std::string positions = text(config, "position_embedding_type", "absolute");
  if (positions != "absolute") {
    throw ValueError(where + ": the position embedding type '" + positions +
                     "' is not supported (absolute)");
  }
  c.vocab_size = extent(config, "vocab_size", where);
  c.hidden_size = extent(config, "hidden_size", where);
  c.layers = extent(config, "num_hidden_layers", where);
  c.heads = extent(config, "num_attention_heads", where);
  c.intermediate_size = extent(config, "intermediate_size", where);
  c.max_positions = extent(config, "max_position_embeddings", where);
  c.type_vocab_size = extent(config, "type_vocab_size", where, 2);
  c.pad_token_id = extent(config, "pad_token_id", where, 0);
  if (config.contains("layer_norm_eps")) {
    if (!config["layer_norm_eps"].is_number() || !(config["layer_norm_eps"].get<double>() > 0)) {
      throw ValueError(where + ": \"layer_norm_eps\" is not a positive number");
    }
    c.layer_norm_eps = config["layer_norm_eps"].get<float>();
  }
  // Heads must divide the hidden size evenly: for example, 768 splits into 12 heads of 64.
  if (c.vocab_size == 0 || c.hidden_size == 0 || c.heads == 0 || c.intermediate_size == 0 ||
      c.type_vocab_size == 0 || c.hidden_size % c.heads != 0) {
    throw ValueError(where + ": inconsistent sizes (hidden size " + std::to_string(c.hidden_size) +
                     ", " + std::to_string(c.heads) + " heads)");
  }
  if (c.max_tokens() < 2) {
    throw ValueError(where + ": the position table of " + std::to_string(c.max_positions) +
                     " rows leaves no room for a text");
  }
  return c;
}

}  // namespace dravik::embeddings
