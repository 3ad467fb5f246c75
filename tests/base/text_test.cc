// Expected values are what CPython 3.11 (Unicode 14) prints for the same input.
#include "dravik/base/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dravik::text {
namespace {

using namespace std::string_literals;

// Each case checks four functions on the same bytes. length counts code points after replacement,
// one per replacement character: the case decoding to two replacements and "abc" counts 5.
// Re-encoding code_points must equal the decoded column, so both decoders must replace in the same
// way.
TEST(Utf8Test, DecodesWithReplacementPerMaximalSubpart) {
  struct Case {
    std::string bytes;
    std::string decoded;  // bytes.decode("utf-8", "replace")
    bool valid;
    size_t length;
  };
  const Case cases[] = {
      {"", "", true, 0},
      {"a\xc3\xa9", "aé", true, 2},
      {"\xef\xbf\xbd", "�", true, 1},
      {"\xf0\x9f\x98\x80", "😀", true, 1},
      {"\xf0\x80"
       "abc",
       "��abc", false, 5},
      {"\xed\xa0\x80", "���", false, 3},
      {"\xe2\x82", "�", false, 1},
      {"\xe2\x82x", "�x", false, 2},
      {"\xf0\x9f\x98", "�", false, 1},
      {"a\xc0\xaf"
       "b",
       "a��b", false, 4},
      {"\xf4\x90\x80\x80", "����", false, 4},
      {"\xe0\x80\x80", "���", false, 3},
      {"\xc2", "�", false, 1},
      {"\x80\xbf", "��", false, 2},
      {"\xff\xfe", "��", false, 2},
      {"\xf1\x80\x80\xe2\x82\xac", "�€", false, 2},
      {"\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf", true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(decode_utf8_replace(c.bytes), c.decoded);
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
    EXPECT_EQ(length(c.bytes), c.length);
    EXPECT_EQ(to_utf8(code_points(c.bytes)), c.decoded);
  }
}

// The first list sits on each boundary between the one-, two-, three- and four-byte forms.
// append_utf8 writes the replacement character both for a surrogate and for a value past the last
// code point, so out holds two of them.
TEST(Utf8Test, EncodesSurrogatesAndOutOfRangeValuesAsReplacement) {
  EXPECT_EQ(to_utf8(std::u32string{0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0x10000, 0x10FFFF}),
            "\x7f\xc2\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf");
  std::string out;
  append_utf8(out, 0xD800);
  append_utf8(out, 0x110000);
  EXPECT_EQ(out, "\xef\xbf\xbd\xef\xbf\xbd");
}

// Indices count code points, not bytes, and follow Python: negative ones count from the end,
// out-of-range ones clamp, a start at or past stop gives "", and nullopt runs to the end. For
// example, -2 on the seven code points starts at 5, giving the emoji and "!".
TEST(Utf8Test, SlicesByCodePointLikePython) {
  struct Case {
    std::int64_t start;
    std::optional<std::int64_t> stop;
    std::string expected;  // "héllo😀!"[start:stop]
  };
  const Case cases[] = {
      {0, std::nullopt, "héllo😀!"},
      {1, 3, "él"},
      {-2, std::nullopt, "😀!"},
      {-100, 2, "hé"},
      {3, 1, ""},
      {5, 100, "😀!"},
      {-3, -1, "o😀"},
      {7, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(slice("héllo😀!", c.start, c.stop), c.expected) << c.start;
  }
}

// Scans every value up to 0x10FFFF in ascending order, so equality with the list checks both that
// each listed code point is a space and that no other one is.
TEST(PyStrTest, IsSpaceMatchesPythonOverAllCodePoints) {
  // [c for c in range(0x110000) if chr(c).isspace()]
  const std::u32string python_spaces =
      U"\x09\x0a\x0b\x0c\x0d\x1c\x1d\x1e\x1f\x20\x85\xa0\x1680\x2000\x2001\x2002\x2003\x2004"
      U"\x2005\x2006\x2007\x2008\x2009\x200a\x2028\x2029\x202f\x205f\x3000";
  std::u32string spaces;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (is_space(cp)) spaces += cp;
  }
  EXPECT_EQ(spaces, python_spaces);
}

// split with no separator cuts at runs of white space and drops empty fields, so "" and "   " give
// no fields. A zero-width space is not white space and stays inside its word.
TEST(PyStrTest, StripAndSplitUseUnicodeWhiteSpace) {
  struct Case {
    std::string s;
    std::string strip, lstrip, rstrip;
    std::vector<std::string> split;
  };
  const Case cases[] = {
      {"  a b  ", "a b", "a b  ", "  a b", {"a", "b"}},
      {"\xc2\x85"
       "a\xc2\x85",
       "a",
       "a\xc2\x85",
       "\xc2\x85"
       "a",
       {"a"}},
      {"\xe3\x80\x80x y\xe3\x80\x80", "x y", "x y\xe3\x80\x80", "\xe3\x80\x80x y", {"x", "y"}},
      {"\xe2\x80\x8bx\xe2\x80\x8b",  // U+200B is not white space
       "\xe2\x80\x8bx\xe2\x80\x8b",
       "\xe2\x80\x8bx\xe2\x80\x8b",
       "\xe2\x80\x8bx\xe2\x80\x8b",
       {"\xe2\x80\x8bx\xe2\x80\x8b"}},
      {"\t\n\x0b\x0c\r\x1c\x1d\x1e\x1f"
       "a",
       "a",
       "a",
       "\t\n\x0b\x0c\r\x1c\x1d\x1e\x1f"
       "a",
       {"a"}},
      {"", "", "", "", {}},
      {"   ", "", "", "", {}},
      {" a  b \xe3\x80\x80"
       "c\xe2\x80\x8b"
       "d\xc2\x85"
       "e\xc2\xa0\xe2\x80\xa9",
       "a  b \xe3\x80\x80"
       "c\xe2\x80\x8b"
       "d\xc2\x85"
       "e",
       "a  b \xe3\x80\x80"
       "c\xe2\x80\x8b"
       "d\xc2\x85"
       "e\xc2\xa0\xe2\x80\xa9",
       " a  b \xe3\x80\x80"
       "c\xe2\x80\x8b"
       "d\xc2\x85"
       "e",
       {"a", "b",
        "c\xe2\x80\x8b"
        "d",
        "e"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s);
    EXPECT_EQ(strip(c.s), c.strip);
    EXPECT_EQ(lstrip(c.s), c.lstrip);
    EXPECT_EQ(rstrip(c.s), c.rstrip);
    EXPECT_EQ(split(c.s), c.split);
  }
}

// A \r\n pair is one break, and a final break opens no extra empty line, so "\n" gives one empty
// line, not two; keepends leaves each terminator on its line. \x1f is white space for is_space but
// not a line break here, so it stays inside its line.
TEST(PyStrTest, SplitlinesBreaksAtEveryLineBoundary) {
  const std::string kEveryBreak =
      "a\nb\rc\r\nd\x0b"
      "e\x0c"
      "f\x1cg\x1dh\x1ei\xc2\x85j\xe2\x80\xa8k\xe2\x80\xa9l\n\nm\r\r\n";
  struct Case {
    std::string s;
    bool keepends;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {kEveryBreak,
       false,
       {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "", "m", ""}},
      {kEveryBreak,
       true,
       {"a\n", "b\r", "c\r\n", "d\x0b", "e\x0c", "f\x1c", "g\x1d", "h\x1e", "i\xc2\x85",
        "j\xe2\x80\xa8", "k\xe2\x80\xa9", "l\n", "\n", "m\r", "\r\n"}},
      {"", false, {}},
      {"", true, {}},
      {"\n", false, {""}},
      {"\n", true, {"\n"}},
      {"x", false, {"x"}},
      {"x", true, {"x"}},
      {"x\r", false, {"x"}},
      {"x\r", true, {"x\r"}},
      {"\n\nx", false, {"", "", "x"}},
      {"\n\nx", true, {"\n", "\n", "x"}},
      {"\r\r\n\n", false, {"", "", ""}},
      {"\r\r\n\n", true, {"\r", "\r\n", "\n"}},
      {"a\x1f"
       "b\xe2\x80\x8b"
       "c",
       false,
       {"a\x1f"
        "b\xe2\x80\x8b"
        "c"}},
      {"a\x1f"
       "b\xe2\x80\x8b"
       "c",
       true,
       {"a\x1f"
        "b\xe2\x80\x8b"
        "c"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(splitlines(c.s, c.keepends), c.lines) << c.s << " keepends=" << c.keepends;
  }
}

// Full lowering can lengthen the text. Capital sigma lowers by context: to the final form at the
// end of a word and to the ordinary form inside one.
TEST(PyStrTest, LowerUsesFullMappingAndFinalSigma) {
  struct Case {
    std::string s, lower;
  };
  const Case cases[] = {
      {"İ", "i\xcc\x87"}, {"ΣΑΣ", "σας"}, {"ΣΑΣ ΑΣ.", "σας ας."},
      {"Σ", "σ"},         {"aΣ", "aς"},   {"ΑΣ'Σ", "ασ'ς"},
      {"ẞ", "ß"},         {"ǅ", "ǆ"},     {"Straße ABC", "straße abc"},
      {"ΑΣ́", "ας́"},
  };
  for (const Case& c : cases) EXPECT_EQ(lower(c.s), c.lower) << c.s;
  // Invalid bytes become the replacement character before lowering.
  EXPECT_EQ(lower("A\xff"), "a\xef\xbf\xbd");
}

// Of the separators, only the ASCII space counts as printable; controls, format characters,
// private use, surrogates and unassigned code points do not.
TEST(PyStrTest, IsPrintable) {
  struct Case {
    char32_t cp;
    bool printable;
  };
  const Case cases[] = {
      {0x20, true},      {0x7E, true},    {0x7F, false},   {0xA0, false},   {0xAD, false},
      {0x85, false},     {0x378, false},  {0x2028, false}, {0x2029, false}, {0x3000, false},
      {0xE000, false},   {0xD800, false}, {0xFFFD, true},  {0x1F600, true}, {0xE0001, false},
      {0x10FFFF, false}, {0x61, true},    {0x200B, false}, {0x1680, false}, {0x9, false},
      {0xE9, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_printable(c.cp), c.printable) << std::hex << static_cast<unsigned>(c.cp);
  }
}

// The first code point must be a start character, and later ones may also be continue characters
// such as digits, combining marks and the middle dot, so "x·" passes and "·x" fails.
TEST(PyStrTest, IsIdentifier) {
  struct Case {
    std::string s;
    bool identifier;
  };
  const Case cases[] = {
      {"", false},
      {"_", true},
      {"a1", true},
      {"1a", false},
      {"_x_", true},
      {"été", true},
      {"a-b", false},
      {"a b", false},
      {"ǅx", true},
      {"x·", true},
      {"·x", false},
      {"℘", true},
      {"x\xcc\x80", true},
      {"\xcc\x80x", false},
      {"ªº", true},
      {"$a", false},
      {"a\xe2\x80\x8d", false},
      {"ℕ", true},
      {"x²", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_identifier(c.s), c.identifier) << c.s;
}

TEST(PyStrTest, QuotedIsPythonRepr) {
  struct Case {
    std::string s, repr;
  };
  const Case cases[] = {
      {"plain", "'plain'"},
      {"", "''"},
      {"it's", "\"it's\""},
      {"say \"hi\"", "'say \"hi\"'"},
      {"both ' and \"", "'both \\' and \"'"},
      {"back\\slash", "'back\\\\slash'"},
      {"\t\n\r\x00\x1b\x7f"s, "'\\t\\n\\r\\x00\\x1b\\x7f'"},
      {"é中😀", "'é中😀'"},
      {"\xc2\x85\xc2\xa0\xc2\xad", "'\\x85\\xa0\\xad'"},
      {"\xe2\x80\x8b\xe2\x80\xa8\xe3\x80\x80 ", "'\\u200b\\u2028\\u3000 '"},
      {"\xf3\xa0\x80\x81\xf4\x8f\xbf\xbf\xee\x80\x80", "'\\U000e0001\\U0010ffff\\ue000'"},
      {"\xcd\xb8", "'\\u0378'"},
  };
  for (const Case& c : cases) EXPECT_EQ(text::quoted(c.s), c.repr) << c.s;
  // Invalid bytes are replaced before quoting.
  EXPECT_EQ(text::quoted("a\xff"), "'a\xef\xbf\xbd'");
}

// Comparison is on bytes, so "he" is not prefixed by the longer "hé", and the empty suffix matches
// anything.
TEST(PyStrTest, AffixesCompareBytes) {
  EXPECT_TRUE(starts_with("héllo", "hé"));
  EXPECT_FALSE(starts_with("he", "hé"));
  EXPECT_TRUE(ends_with("héllo", "llo"));
  EXPECT_TRUE(ends_with("x", ""));
  EXPECT_FALSE(ends_with("lo", "llo"));
}

// The suffix comes from the last path component only. A leading dot alone or a trailing dot gives
// none, and several dots give the last part. found is copied into an optional<string> so it can be
// compared.
TEST(PyStrTest, PathSuffixIsPurePosixPathSuffix) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"src/app.py", ".py"},       {"types.d.ts", ".ts"},
      {".py", std::nullopt},       {"name.", std::nullopt},
      {"Makefile", std::nullopt},  {"pkg.py/README", std::nullopt},
      {"a/.bashrc", std::nullopt}, {"a..b", ".b"},
  };
  for (const auto& [path, suffix] : cases) {
    auto found = path_suffix(path);
    EXPECT_EQ(found ? std::optional<std::string>(*found) : std::nullopt, suffix) << path;
  }
}

}  // namespace
}  // namespace dravik::text
