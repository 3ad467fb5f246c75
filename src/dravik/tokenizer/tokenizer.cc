/*
 * Loads a tokenizer.json into one shared Pipeline holding the model, an optional normaliser and
 * pre-tokeniser, an added-token matcher, the special tokens and the padding id. load() builds the
 * model first because the added tokens and the padding id are resolved against it. It builds the
 * normaliser before the added tokens, which receive it. encode() and count() both go through
 * content_ids(), which runs the stages segment by segment and stops early at a limit. encode()
 * then trims the content ids and wraps them in the special tokens.
 */
#include "dravik/tokenizer/tokenizer.h"

#include <cerrno>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>

#include "dravik/base/error.h"
#include "dravik/base/text.h"
#include "dravik/tokenizer/added_tokens.h"
#include "dravik/tokenizer/config_json.h"
#include "dravik/tokenizer/model.h"
#include "dravik/tokenizer/normalizer.h"
#include "dravik/tokenizer/pre_tokenizer.h"
#include "dravik/tokenizer/special_tokens.h"

namespace dravik::tokenizer {

// Held through a shared_ptr to const, so copies of a Tokenizer share one pipeline and never change
// it.
struct Tokenizer::Pipeline {
  std::unique_ptr<const Model> model;
  std::unique_ptr<const Normalizer> normalizer;       // null: none
  std::unique_ptr<const PreTokenizer> pre_tokenizer;  // null: none
  std::unique_ptr<const AddedTokens> added_tokens;
  SpecialTokens special_tokens;
  int32_t pad_id = 0;
};

namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw os_error(errno, "cannot read " + path.string());
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) throw os_error(errno, "cannot read " + path.string());
  return content.str();
}

// A component that may be absent or null.
const Json* optional_component(const Json& document, const char* key) {
  const auto it = document.find(key);
  // A key that is present with the value null is treated as absent.
  return it == document.end() || it->is_null() ? nullptr : &*it;
}

// The "pad_token" of a tokenizer_config.json or special_tokens_map.json: a
// string, or an object with its "content".
std::optional<std::string> pad_token_in(const std::filesystem::path& path) {
  std::error_code error;
  // A missing file, or one whose status cannot be read, just means no pad token; the error code is
  // swallowed, not thrown.
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  const Json config = parse_config_json(read_file(path), path.string());
  if (!config.is_object() || !config.contains("pad_token")) return std::nullopt;
  const Json& pad = config["pad_token"];
  if (pad.is_string()) return pad.get<std::string>();
  if (pad.is_object() && pad.contains("content") && pad["content"].is_string()) {
    return pad["content"].get<std::string>();
  }
  return std::nullopt;
}

int32_t find_pad_id(const Json& document, const Model& model,
                    const std::filesystem::path& tokenizer_json) {
  // An explicit "padding" object wins; its pad_id is only range-checked.
  if (const Json* padding = optional_component(document, "padding")) {
    const int64_t id = int_field(*padding, "pad_id", "padding");
    if (id < 0 || id > std::numeric_limits<int32_t>::max())
      fail("padding", "\"pad_id\" is not a token id");
    return static_cast<int32_t>(id);
  }
  const std::filesystem::path folder = tokenizer_json.parent_path();
  // tokenizer_config.json is consulted first. The first file that names a pad token decides; if
  // that token cannot be resolved, the function throws instead of trying the next file.
  for (const char* name : {"tokenizer_config.json", "special_tokens_map.json"}) {
    const auto token = pad_token_in(folder / name);
    if (!token) continue;
    if (const Json* added = optional_component(document, "added_tokens");
        added && added->is_array()) {
      for (const Json& entry : *added) {
        // A matching added token resolves through the model's vocabulary when the model knows it,
        // else through the added token's own "id".
        if (entry.is_object() && entry.value("content", "") == *token) {
          return model.token_id(*token).value_or(
              static_cast<int32_t>(int_field(entry, "id", "added_tokens")));
        }
      }
    }
    if (const auto id = model.token_id(*token)) return *id;
    throw ValueError("the padding token " + text::quoted(*token) + " named in " + name +
                     " is not in " + tokenizer_json.string());
  }
  throw ValueError(tokenizer_json.string() + " names no padding token");
}

}  // namespace

Tokenizer::Tokenizer(std::shared_ptr<const Pipeline> pipeline) : pipeline_(std::move(pipeline)) {}

Tokenizer Tokenizer::load(const std::filesystem::path& tokenizer_json) {
  const Json document = parse_config_json(read_file(tokenizer_json), tokenizer_json.string());
  if (!document.is_object()) fail("document", "not a JSON object");
  auto pipeline = std::make_shared<Pipeline>();
  pipeline->model = make_model(field(document, "model", "document"));
  if (const Json* normalizer = optional_component(document, "normalizer")) {
    pipeline->normalizer = make_normalizer(*normalizer);
  }
  if (const Json* pre_tokenizer = optional_component(document, "pre_tokenizer")) {
    pipeline->pre_tokenizer = make_pre_tokenizer(*pre_tokenizer);
  }
  const Json* added = optional_component(document, "added_tokens");
  // An absent added_tokens list becomes an empty array, so the pipeline always has a matcher for
  // split_raw() and split_normalized().
  pipeline->added_tokens = std::make_unique<AddedTokens>(
      added ? *added : Json::array(), *pipeline->model, pipeline->normalizer.get());
  if (const Json* post_processor = optional_component(document, "post_processor")) {
    pipeline->special_tokens = read_special_tokens(*post_processor);
  }
  pipeline->pad_id = find_pad_id(document, *pipeline->model, tokenizer_json);
  return Tokenizer(std::move(pipeline));
}

std::vector<int32_t> Tokenizer::content_ids(std::string_view text, size_t limit) const {
  const Pipeline& p = *pipeline_;
  // Replacing invalid UTF-8 up front gives every later stage the valid UTF-8 that the normaliser
  // and pre-tokeniser require.
  const std::string decoded = text::decode_utf8_replace(text);
  std::vector<int32_t> ids;
  std::vector<std::string> pieces;
  for (const Segment& raw : p.added_tokens->split_raw(decoded)) {
    // The limit is checked per raw segment and per piece, not per id, so ids may run past it;
    // encode() trims the excess.
    if (ids.size() >= limit) break;
    if (raw.token) {
      ids.push_back(*raw.token);
      continue;
    }
    std::string normalized(raw.text);
    if (p.normalizer) p.normalizer->normalize(normalized);
    for (const Segment& segment : p.added_tokens->split_normalized(normalized)) {
      if (segment.token) {
        ids.push_back(*segment.token);
        continue;
      }
      // Each normalised segment starts as a single piece; the vector is reused across segments.
      pieces.assign(1, std::string(segment.text));
      if (p.pre_tokenizer) p.pre_tokenizer->pre_tokenize(pieces);
      for (const std::string& piece : pieces) {
        if (ids.size() >= limit) break;
        p.model->tokenize(piece, ids);
      }
    }
  }
  return ids;
}

std::vector<int32_t> Tokenizer::encode(std::string_view text, size_t max_tokens) const {
  const SpecialTokens& specials = pipeline_->special_tokens;
  // With max_tokens 3 and one id before and one after, the content gets at most 1 id; max_tokens 1
  // throws.
  if (max_tokens < specials.size()) {
    throw ValueError("cannot encode into " + std::to_string(max_tokens) +
                     " tokens: the model adds " + std::to_string(specials.size()) +
                     " special tokens");
  }
  std::vector<int32_t> content = content_ids(text, max_tokens - specials.size());
  content.resize(std::min(content.size(), max_tokens - specials.size()));
  std::vector<int32_t> ids;
  ids.reserve(content.size() + specials.size());
  ids.insert(ids.end(), specials.before.begin(), specials.before.end());
  ids.insert(ids.end(), content.begin(), content.end());
  ids.insert(ids.end(), specials.after.begin(), specials.after.end());
  return ids;
}

size_t Tokenizer::count(std::string_view text) const {
  // No limit is passed, so counting costs a full tokenisation.
  return content_ids(text, std::numeric_limits<size_t>::max()).size() +
         pipeline_->special_tokens.size();
}

int32_t Tokenizer::pad_id() const { return pipeline_->pad_id; }

}  // namespace dravik::tokenizer
