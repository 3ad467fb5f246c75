/*
 * Serialises Json values into the text Python's json.dumps produces, and replaces non-finite
 * floats with null. write_value dispatches on the type and recurses through write_array and
 * write_object, all appending to one output string with the same DumpOptions at every level.
 * write_string handles escaping and float_text the float spellings.
 */
#include "dravik/base/json.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "dravik/base/error.h"
#include "dravik/base/text.h"

namespace dravik::json {
namespace {

void append_u_escape(std::string& out, unsigned unit) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\u%04x", unit);
  out += buf;
}

// True when every byte of `s` is printable ASCII other than '"' and '\\':
// such a string is written as it is.
bool needs_no_escape(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; });
}

// A JSON string literal as Python's json encoder writes it.
void write_string(std::string& out, std::string_view s, bool ensure_ascii) {
  out += '"';
  if (needs_no_escape(s)) {
    out.append(s);
    out += '"';
    return;
  }
  for (char32_t cp : text::code_points(s)) {
    switch (cp) {
      case U'"':
        out += "\\\"";
        continue;
      case U'\\':
        out += "\\\\";
        continue;
      case U'\b':
        out += "\\b";
        continue;
      case U'\f':
        out += "\\f";
        continue;
      case U'\n':
        out += "\\n";
        continue;
      case U'\r':
        out += "\\r";
        continue;
      case U'\t':
        out += "\\t";
        continue;
      default:
        break;
    }
    if (cp < 0x20 || (ensure_ascii && cp >= 0x7F && cp < 0x10000)) {
      append_u_escape(out, cp);
    } else if (ensure_ascii && cp >= 0x10000) {
      // Code points above U+FFFF become a UTF-16 surrogate pair: U+1F600 gives offset 0xF600, high
      // 0xD800+0x3D = 0xD83D, low 0xDC00+0x200 = 0xDE00.
      const char32_t offset = cp - 0x10000;
      append_u_escape(out, 0xD800 + (offset >> 10));
      append_u_escape(out, 0xDC00 + (offset & 0x3FF));
    } else {
      text::append_utf8(out, cp);
    }
  }
  out += '"';
}

std::string float_text(double x) {
  // NaN and infinities get Python's non-standard spellings; every finite value goes through
  // text::float_repr.
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "Infinity" : "-Infinity";
  return text::float_repr(x);
}

void write_value(std::string& out, const Json& value, const DumpOptions& options);

void write_array(std::string& out, const Json& array, const DumpOptions& options) {
  out += '[';
  bool first = true;
  for (const Json& item : array) {
    if (!first) out += options.compact ? "," : ", ";
    first = false;
    write_value(out, item, options);
  }
  out += ']';
}

void write_object(std::string& out, const Json& object, const DumpOptions& options) {
  // Pointers to the members let sort_keys reorder them without copying or changing the object.
  std::vector<const Json::object_t::value_type*> members;
  for (const auto& member : object.get_ref<const Json::object_t&>()) members.push_back(&member);
  if (options.sort_keys) {
    // Byte order of UTF-8 keys is their code point order.
    std::sort(members.begin(), members.end(),
              [](const auto* a, const auto* b) { return a->first < b->first; });
  }
  out += '{';
  bool first = true;
  for (const auto* member : members) {
    if (!first) out += options.compact ? "," : ", ";
    first = false;
    write_string(out, member->first, options.ensure_ascii);
    out += options.compact ? ":" : ": ";
    write_value(out, member->second, options);
  }
  out += '}';
}

void write_value(std::string& out, const Json& value, const DumpOptions& options) {
  switch (value.type()) {
    case Json::value_t::null:
      out += "null";
      return;
    case Json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case Json::value_t::number_integer:
      // Signed and unsigned integers are read back in their own types, so a value such as 2^64-1
      // prints in full instead of wrapping negative.
      out += std::to_string(value.get<std::int64_t>());
      return;
    case Json::value_t::number_unsigned:
      out += std::to_string(value.get<std::uint64_t>());
      return;
    case Json::value_t::number_float:
      out += float_text(value.get<double>());
      return;
    case Json::value_t::string:
      write_string(out, value.get_ref<const std::string&>(), options.ensure_ascii);
      return;
    case Json::value_t::array:
      write_array(out, value, options);
      return;
    case Json::value_t::object:
      write_object(out, value, options);
      return;
    case Json::value_t::binary:
    case Json::value_t::discarded:
      break;
  }
  // Binary and discarded values fall out of the switch and are rejected with a ValueError naming
  // the type.
  throw ValueError(std::string("Object of type ") + value.type_name() +
                   " is not JSON serializable");
}

}  // namespace

std::string dump(const Json& value, const DumpOptions& options) {
  std::string out;
  write_value(out, value, options);
  return out;
}

void null_nonfinite(Json& value) {
  if (value.is_number_float()) {
    // Assigning null replaces the float in place; arrays and objects are walked recursively, and
    // all other types are left as they are.
    if (!std::isfinite(value.get<double>())) value = nullptr;
  } else if (value.is_structured()) {
    for (auto& item : value) null_nonfinite(item);
  }
}

}  // namespace dravik::json
