/*
 * Turns a post_processor object into the ids placed before and after a single text's ids.
 * TemplateProcessing is read from its "single" template, and each SpecialToken name is looked up
 * in "special_tokens". BertProcessing and RobertaProcessing put their cls id before and their sep
 * id after. Any other type throws.
 */
#include "dravik/tokenizer/special_tokens.h"

#include "dravik/base/text.h"

namespace dravik::tokenizer {
namespace {

int32_t token_id(const Json& id, std::string_view component) {
  // Ids must be integers in 0..INT32_MAX, so the get<int32_t>() below cannot wrap.
  if (!id.is_number_integer() || id.get<int64_t>() < 0 || id.get<int64_t>() > INT32_MAX) {
    fail(component, "a special token's id is not a token id");
  }
  return id.get<int32_t>();
}

// A ["token", id] pair of BertProcessing and RobertaProcessing.
int32_t pair_id(const Json& config, std::string_view key, std::string_view component) {
  const Json& pair = field(config, key, component);
  if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string()) {
    fail(component, "\"" + std::string(key) + "\" is not [token, id]");
  }
  // Only the id is used; the token string is checked to be a string and then ignored.
  return token_id(pair[1], component);
}

SpecialTokens from_template(const Json& config) {
  constexpr std::string_view kName = "post_processor TemplateProcessing";
  const Json& single = field(config, "single", kName);
  const Json& specials = field(config, "special_tokens", kName);
  if (!single.is_array()) fail(kName, "\"single\" is not a list");
  SpecialTokens tokens;
  bool seen_text = false;
  // Items before sequence A go in front and items after it go behind: [CLS], A, [SEP] gives before
  // = {id of [CLS]} and after = {id of [SEP]}.
  for (const Json& item : single) {
    if (item.is_object() && item.contains("Sequence")) {
      if (string_field(item["Sequence"], "id", kName) != "A" || seen_text) {
        fail(kName, "\"single\" must hold the sequence A exactly once");
      }
      seen_text = true;
      continue;
    }
    if (!item.is_object() || !item.contains("SpecialToken")) {
      fail(kName, "a \"single\" item is neither a Sequence nor a SpecialToken");
    }
    const std::string name = string_field(item["SpecialToken"], "id", kName);
    if (!specials.is_object() || !specials.contains(name)) {
      fail(kName, "the special token " + text::quoted(name) + " is not in \"special_tokens\"");
    }
    const Json& ids = field(specials[name], "ids", kName);
    if (!ids.is_array()) fail(kName, "the ids of " + text::quoted(name) + " are not a list");
    // A special token may list several ids; they are appended in order.
    for (const Json& id : ids)
      (seen_text ? tokens.after : tokens.before).push_back(token_id(id, kName));
  }
  if (!seen_text) fail(kName, "\"single\" must hold the sequence A exactly once");
  return tokens;
}

}  // namespace

SpecialTokens read_special_tokens(const Json& post_processor) {
  // Null means no post-processor, so both lists are empty and size() is 0.
  if (post_processor.is_null()) return {};
  const std::string type = component_type(post_processor, "post_processor");
  if (type == "TemplateProcessing") return from_template(post_processor);
  if (type == "BertProcessing" || type == "RobertaProcessing") {
    const std::string name = "post_processor " + type;
    return {{pair_id(post_processor, "cls", name)}, {pair_id(post_processor, "sep", name)}};
  }
  fail("post_processor " + type, "not supported");
}

}  // namespace dravik::tokenizer
