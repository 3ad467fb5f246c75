/*
 * Checks the record helpers of the syntax layer: mapping a path's suffix to a language, slicing
 * source bytes with strict UTF-8 decoding, finding the first ill-formed UTF-8 byte, and building
 * the syntax id. The id is built from a path, a content hash, a selection span and a kind, and it
 * must match fixed golden strings exactly.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "dravik/base/error.h"
#include "dravik/syntax/languages.h"
#include "dravik/syntax/slice_text.h"
#include "dravik/syntax/syntax_id.h"

namespace dravik::syntax {
namespace {

// The suffix is whatever follows the last dot of the final path component, with either slash or
// backslash as a separator, and it must match exactly: "App.PY" fails, and "name." has an empty
// suffix. A name that is only a suffix, like ".py", still maps, while ".bashrc" has no known
// suffix.
TEST(LanguageForPath, SuffixAfterTheLastSeparatorExactCase) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"src/app.py", "python"},
      {"src/app.pyi", "python"},
      {"include/util.h", "c"},
      {"lib/x.hh", "cpp"},
      {"component.tsx", "tsx"},
      {"mod.mjs", "javascript"},
      {"Makefile", std::nullopt},
      {"src/App.PY", std::nullopt},
      {"dir.d/README", std::nullopt},
      {"dir.d\\README", std::nullopt},
      {"archive.tar.gz", std::nullopt},
      {"name.", std::nullopt},
      {".py", "python"},
      {"scripts/.sh", "bash"},
      {"home/.bashrc", std::nullopt},
  };
  for (const auto& [path, language] : cases) {
    EXPECT_EQ(language_for_path(path), language) << path;
  }
}

TEST(LanguageExtensions, ThirtyTwoSuffixesOverSeventeenLanguages) {
  std::set<std::string_view> languages;
  // Collecting the language values into a set collapses suffixes that share a language, so only
  // the 17 distinct languages are counted.
  for (const auto& [suffix, language] : LANGUAGE_EXTENSIONS) languages.insert(language);
  EXPECT_EQ(languages.size(), 17u);
}

TEST(SliceText, SlicingBoundsAndStrictDecoding) {
  // The source is 9 bytes: 3 for the BOM, "h" at 3, "é" at 4 and 5, and "llo" at 6 to 8.
  const std::string source = "\xEF\xBB\xBFh\xC3\xA9llo";  // BOM, "héllo"
  // Bounds behave like slicing: a start past the end or after the stop gives "", -3 counts back
  // from 9 to 6, and -100 clamps to 0. Bytes 3 to 5 keep only the first byte of "é", so decoding
  // throws.
  EXPECT_EQ(slice_text(source, 0, 3), "\xEF\xBB\xBF");
  EXPECT_EQ(slice_text(source, 3, 3), "");
  EXPECT_EQ(slice_text(source, 50, 60), "");
  EXPECT_EQ(slice_text(source, 6, 2), "");
  EXPECT_EQ(slice_text(source, -3, 100), "llo");
  EXPECT_EQ(slice_text(source, -100, 4), "\xEF\xBB\xBFh");
  EXPECT_THROW(slice_text(source, 3, 5), ValueError);  // splits "é"
  EXPECT_THROW(slice_text("a\xFF", 0, 2), ValueError);
}

TEST(FirstInvalidUtf8, RejectsIllFormedSequences) {
  // The expected value is the offset where the first bad sequence begins, so the truncated
  // sequence after "abc" reports 3, not the offset of its last byte.
  const std::vector<std::pair<std::string, std::optional<std::size_t>>> cases = {
      {"", std::nullopt},
      {"ok \xF0\x9F\x98\x80", std::nullopt},
      {"a\xC0\xAF", 1},         // overlong
      {"ab\xED\xA0\x80", 2},    // surrogate
      {"\xF4\x90\x80\x80", 0},  // above U+10FFFF
      {"abc\xE2\x82", 3},       // truncated
      {"\x80", 0},              // lone continuation byte
  };
  for (const auto& [bytes, offset] : cases) {
    EXPECT_EQ(first_invalid_utf8(bytes), offset) << ::testing::PrintToString(bytes);
  }
}

TEST(SyntaxId, GoldenVector) {
  const std::string empty_hash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  const Span selection{10, 14, 0, 10, 0, 14};
  EXPECT_EQ(syntax_id("src/app.py", empty_hash, selection, symbols::DescriptorKind::METHOD),
            "syntax:233cae9e5f12a528d1bb7158ebbd7ad8e2abc32dca3edaec1376789b074a23a3");
  // Only the selection's bytes enter the id.
  const Span moved_lines{10, 14, 7, 3, 7, 7};
  EXPECT_EQ(syntax_id("src/app.py", empty_hash, moved_lines, symbols::DescriptorKind::METHOD),
            syntax_id("src/app.py", empty_hash, selection, symbols::DescriptorKind::METHOD));
  // Changing only the kind changes the id, so the kind is hashed along with the path and the
  // selection bytes.
  EXPECT_NE(syntax_id("src/app.py", empty_hash, selection, symbols::DescriptorKind::TYPE),
            syntax_id("src/app.py", empty_hash, selection, symbols::DescriptorKind::METHOD));
}

// The path literal is split after "\x01" because a hex escape consumes every following hex digit,
// so "e" would otherwise join it. The kind is passed here as the plain string "TYPE".
TEST(SyntaxId, EscapesOnlyWhatJsonRequires) {
  // Raw non-ASCII, DEL and U+2028; escaped quote, backslash, tab and U+0001.
  const std::string path =
      "caf\xC3\xA9/a\"b\\c\td\x01"
      "e/\x7F\xE2\x80\xA8.py";
  EXPECT_EQ(syntax_id(path, "h", Span{1, 2, 0, 0, 0, 0}, "TYPE"),
            "syntax:fd889944b1576f2b54a3d595eabfd00d48355b6691639d47323d7fbd74b5aff1");
}

}  // namespace
}  // namespace dravik::syntax
