// Reading tokenizer.json: parsing, and field access that reports what is wrong.
//
// Numbers with a fraction or an exponent are read the way the reference
// tokenizer library reads them: the decimal significand converted to a double,
// then one multiplication or division by a power of ten. That is not always the
// nearest double (17-digit significands round twice), and Unigram scores must be
// bit-equal to the reference's for its segmentation ties to fall the same way.
// Pure functions; thread-safe.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace dravik::tokenizer {

using Json = nlohmann::json;

// The document in `text`, read from the file `name`. Throws ValueError for
// text that is not JSON.
Json parse_config_json(std::string_view text, std::string_view name);

// `number` (JSON number syntax) as the reference library's parser reads it.
double reference_float(std::string_view number);

// Field `key` of the object `node`, which describes `component`. Throws
// ValueError naming the component and the key when `node` is not an object or
// lacks the key.
const Json& field(const Json& node, std::string_view key, std::string_view component);

// The field as a string / bool / integer; ValueError when it has another type.
std::string string_field(const Json& node, std::string_view key, std::string_view component);
bool bool_field(const Json& node, std::string_view key, std::string_view component);
int64_t int_field(const Json& node, std::string_view key, std::string_view component);

// The "type" of a component object; ValueError when it has none.
std::string component_type(const Json& node, std::string_view component);

// Throws ValueError: "tokenizer.json: <component>: <problem>".
[[noreturn]] void fail(std::string_view component, std::string_view problem);

}  // namespace dravik::tokenizer
