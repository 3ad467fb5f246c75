// Python str methods over code points, with Unicode properties from ICU.
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstdio>

#include "dravik/base/text.h"

namespace dravik::text {
namespace {

// splitlines() ends a line at exactly these code points; every other code point, including other
// control characters, stays inside the line.
bool is_line_break(char32_t cp) {
  switch (cp) {
    case U'\n':
    case U'\r':
    case U'\v':
    case U'\f':
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x85:
    case 0x2028:
    case 0x2029:
      return true;
    default:
      return false;
  }
}

// The returned view points into the storage of `cps`, so the caller must convert it before that
// string goes away, as strip() does within one expression.
std::u32string_view lstrip_view(std::u32string_view cps) {
  while (!cps.empty() && is_space(cps.front())) cps.remove_prefix(1);
  return cps;
}

std::u32string_view rstrip_view(std::u32string_view cps) {
  while (!cps.empty() && is_space(cps.back())) cps.remove_suffix(1);
  return cps;
}

// The buffer fits the longest escape written here, "\U" plus eight hex digits and the terminating
// NUL.
void append_escape(std::string& out, const char* format, char32_t cp) {
  char buf[16];
  std::snprintf(buf, sizeof buf, format, static_cast<unsigned>(cp));
  out += buf;
}

}  // namespace

// A code point counts as space when its bidirectional class is whitespace, paragraph separator or
// segment separator, or when its general category is space separator. Tab, line feed and the ASCII
// space all pass through the switch.
bool is_space(char32_t cp) {
  const auto c = static_cast<UChar32>(cp);
  switch (u_charDirection(c)) {
    case U_WHITE_SPACE_NEUTRAL:
    case U_BLOCK_SEPARATOR:
    case U_SEGMENT_SEPARATOR:
      return true;
    default:
      return u_charType(c) == U_SPACE_SEPARATOR;
  }
}

// The temporary from code_points() lives until the end of the full expression, so the nested views
// stay valid while to_utf8() copies them.
std::string strip(std::string_view s) { return to_utf8(rstrip_view(lstrip_view(code_points(s)))); }
std::string lstrip(std::string_view s) { return to_utf8(lstrip_view(code_points(s))); }
std::string rstrip(std::string_view s) { return to_utf8(rstrip_view(code_points(s))); }

// Runs of is_space() code points separate parts, so leading, trailing and repeated spaces yield no
// empty parts: " a  b " gives {"a", "b"}, and empty or all-space input gives an empty vector.
std::vector<std::string> split(std::string_view s) {
  std::vector<std::string> parts;
  std::string part;
  bool in_part = false;
  for (char32_t cp : code_points(s)) {
    if (is_space(cp)) {
      if (in_part) parts.push_back(std::move(part));
      part.clear();
      in_part = false;
    } else {
      append_utf8(part, cp);
      in_part = true;
    }
  }
  if (in_part) parts.push_back(std::move(part));
  return parts;
}

// Each line ends at an is_line_break() code point, with CR LF taken as one break. "a\r\nb\n" gives
// {"a", "b"}, or {"a\r\n", "b\n"} with keepends. Input ending in a break adds no empty last line,
// and empty input gives no lines.
std::vector<std::string> splitlines(std::string_view s, bool keepends) {
  const std::u32string cps = code_points(s);
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < cps.size()) {
    size_t end = start;
    while (end < cps.size() && !is_line_break(cps[end])) ++end;
    size_t next = end;
    if (next < cps.size()) {
      // Skip two code points for CR directly followed by LF and one otherwise. The bounds check
      // keeps a final lone CR at one.
      next += cps[next] == U'\r' && next + 1 < cps.size() && cps[next + 1] == U'\n' ? 2 : 1;
    }
    const size_t stop = keepends ? next : end;
    lines.push_back(to_utf8(std::u32string_view(cps).substr(start, stop - start)));
    start = next;
  }
  return lines;
}

// Invalid UTF-8 is replaced first so fromUTF8 gets valid input. The root locale makes the mapping
// independent of the process locale, and the result may differ in length from the input.
std::string lower(std::string_view s) {
  const std::string valid = decode_utf8_replace(s);
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(valid);
  text.toLower(icu::Locale::getRoot());
  std::string out;
  text.toUTF8String(out);
  return out;
}

// Bytes of 0x80 and above are left alone, so UTF-8 sequences pass through unchanged.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool is_printable(char32_t cp) {
  switch (u_charType(static_cast<UChar32>(cp))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return false;
    case U_SPACE_SEPARATOR:
      return cp == U' ';
    default:
      return true;
  }
}

bool is_identifier(std::string_view s) {
  const std::u32string cps = code_points(s);
  if (cps.empty()) return false;
  if (cps[0] != U'_' && !u_hasBinaryProperty(static_cast<UChar32>(cps[0]), UCHAR_XID_START)) {
    return false;
  }
  for (size_t i = 1; i < cps.size(); ++i) {
    if (!u_hasBinaryProperty(static_cast<UChar32>(cps[i]), UCHAR_XID_CONTINUE)) return false;
  }
  return true;
}

bool starts_with(std::string_view s, std::string_view affix) { return s.starts_with(affix); }
bool ends_with(std::string_view s, std::string_view affix) { return s.ends_with(affix); }

// The string is wrapped in single quotes unless it holds a single quote and no double quote: it's
// becomes "it's". Only the chosen quote and backslash are escaped with a backslash.
std::string quoted(std::string_view s) {
  const std::u32string cps = code_points(s);
  const bool has_single = cps.find(U'\'') != std::u32string::npos;
  const bool has_double = cps.find(U'"') != std::u32string::npos;
  const char32_t quote = has_single && !has_double ? U'"' : U'\'';

  std::string out;
  out += static_cast<char>(quote);
  for (char32_t cp : cps) {
    if (cp == quote || cp == U'\\') {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (cp == U'\t') {
      out += "\\t";
    } else if (cp == U'\n') {
      out += "\\n";
    } else if (cp == U'\r') {
      out += "\\r";
    } else if (cp < U' ' || cp == 0x7F) {
      append_escape(out, "\\x%02x", cp);
    } else if (cp < 0x7F || is_printable(cp)) {
      append_utf8(out, cp);
    } else if (cp <= 0xFF) {
      append_escape(out, "\\x%02x", cp);
    } else if (cp <= 0xFFFF) {
      append_escape(out, "\\u%04x", cp);
    } else {
      append_escape(out, "\\U%08x", cp);
    }
  }
  out += static_cast<char>(quote);
  return out;
}

// The suffix is taken from the last '.' of the last path component and includes the dot:
// "dir/x.tar.gz" gives ".gz". There is none when the name has no dot, starts with its only dot
// (".bashrc"), or ends in one ("a."), and "a.b/c" has none either.
std::optional<std::string_view> path_suffix(std::string_view path) {
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return std::nullopt;
  return name.substr(dot);
}

}  // namespace dravik::text
