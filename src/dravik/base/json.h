// JSON values and Python-exact JSON text.
//
// Values are nlohmann::ordered_json (members keep insertion order). dump()
// writes the bytes Python's json.dumps writes for the same value, so stored
// files and wire answers match byte for byte.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace dravik {

using Json = nlohmann::ordered_json;

namespace json {

struct DumpOptions {
  // true: separators "," and ":" ; false: ", " and ": " (Python's default).
  bool compact = false;
  // true: every non-ASCII character as \uXXXX (surrogate pairs above U+FFFF).
  bool ensure_ascii = true;
  // Members sorted by key (code point order) instead of insertion order.
  bool sort_keys = false;
};

// json.dumps(value, ...): floats as Python's float repr ("1.0", "1e+16",
// "NaN", "Infinity"), strings escaped as Python escapes them.
std::string dump(const Json& value, const DumpOptions& options = {});

// Parses JSON text; throws ValueError with the parser's message when invalid.
Json parse(std::string_view text);

// Replaces every NaN and infinity in `value`, at any depth, by null: dump()
// writes them as Python does (NaN, Infinity), which strict JSON readers refuse.
void null_nonfinite(Json& value);

}  // namespace json
}  // namespace dravik
