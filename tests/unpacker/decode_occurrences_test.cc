/*
 * Exercises the decoding of SCIP occurrences from zstd-compressed, serialized scip::Document
 * payloads. decode_occurrences decompresses the blob through detail::decompress and parses it. It
 * then turns each occurrence, in document order, into a ScipOccurrence of range, symbol, roles and
 * enclosing range. occurrence_range picks the typed range field when one is set and the packed
 * legacy field otherwise. Each failure shown surfaces as an OccurrenceDecodeError whose message
 * starts with the stage that failed, and the tests also cover the decompression cap,
 * scip_range_to_positions and is_definition.
 */
#include "dravik/unpacker/decode_occurrences.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dravik/unpacker/decompress.h"
#include "dravik/unpacker/symbol_roles.h"
#include "expect_error.h"
#include "scip.pb.h"
#include "zstd_frames.h"

namespace dravik::unpacker {
namespace {

using ::testing::ElementsAre;
using testing::frame_with_size;
using testing::frame_without_size;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using Ints = std::vector<std::int32_t>;

// Builds an occurrence with the legacy and typed range encodings as given.
scip::Occurrence occurrence(const Ints& legacy, const Ints& typed,
                            const Ints& legacy_enclosing = {}, const Ints& typed_enclosing = {}) {
  scip::Occurrence occ;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  // The legacy fields are deprecated in the schema, hence the silenced warning. Values are copied
  // in any count, so ranges of odd lengths can be built.
  for (int v : legacy) occ.add_range(v);
  for (int v : legacy_enclosing) occ.add_enclosing_range(v);
#pragma GCC diagnostic pop
  // Three values fill a single-line range (line, start, end) and four fill a multi-line one (start
  // line, start, end line, end). Any other count leaves the typed field unset, which is how the
  // legacy-only cases are made.
  if (typed.size() == 3) {
    auto* r = occ.mutable_single_line_range();
    r->set_line(typed[0]), r->set_start_character(typed[1]), r->set_end_character(typed[2]);
  } else if (typed.size() == 4) {
    auto* r = occ.mutable_multi_line_range();
    r->set_start_line(typed[0]), r->set_start_character(typed[1]);
    r->set_end_line(typed[2]), r->set_end_character(typed[3]);
  }
  if (typed_enclosing.size() == 3) {
    auto* r = occ.mutable_single_line_enclosing_range();
    r->set_line(typed_enclosing[0]), r->set_start_character(typed_enclosing[1]);
    r->set_end_character(typed_enclosing[2]);
  } else if (typed_enclosing.size() == 4) {
    auto* r = occ.mutable_multi_line_enclosing_range();
    r->set_start_line(typed_enclosing[0]), r->set_start_character(typed_enclosing[1]);
    r->set_end_line(typed_enclosing[2]), r->set_end_character(typed_enclosing[3]);
  }
  return occ;
}

TEST(OccurrenceRange, TypedEncodingWinsOverLegacyField) {
  struct Case {
    const char* what;
    Ints legacy, typed, legacy_enclosing, typed_enclosing;
    Ints want_range, want_enclosing;
  };
  // The presence of the typed field decides, not a non-zero value: {0, 0, 0} wins over legacy {7,
  // 7, 7}. A legacy range passes through with any length, such as {5, 6}.
  const Case cases[] = {
      {"single-line typed", {}, {4, 2, 9}, {}, {}, {4, 2, 9}, {}},
      {"multi-line typed", {}, {1, 0, 3, 1}, {}, {}, {1, 0, 3, 1}, {}},
      {"typed beats legacy", {7, 7, 7}, {1, 2, 3}, {}, {}, {1, 2, 3}, {}},
      {"all-zero typed is set", {7, 7, 7}, {0, 0, 0}, {}, {}, {0, 0, 0}, {}},
      {"legacy only, any count", {5, 6}, {}, {}, {}, {5, 6}, {}},
      {"neither", {}, {}, {}, {}, {}, {}},
      {"legacy enclosing", {1, 2, 3}, {}, {0, 0, 9, 1}, {}, {1, 2, 3}, {0, 0, 9, 1}},
      {"typed enclosing wins", {}, {1, 2, 3}, {8, 8, 8}, {0, 1, 2}, {1, 2, 3}, {0, 1, 2}},
      {"multi-line typed enclosing", {}, {1, 2, 3}, {}, {0, 1, 5, 2}, {1, 2, 3}, {0, 1, 5, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    scip::Occurrence occ = occurrence(c.legacy, c.typed, c.legacy_enclosing, c.typed_enclosing);
    // The choice is checked once directly and again after a round trip through a frame, so the
    // helper and the full decode must agree.
    EXPECT_EQ(occurrence_range(occ), c.want_range);

    scip::Document doc;
    *doc.add_occurrences() = occ;
    std::vector<ScipOccurrence> decoded =
        decode_occurrences(frame_with_size(doc.SerializeAsString()));
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_EQ(decoded[0].range, c.want_range);
    EXPECT_EQ(decoded[0].enclosing_range, c.want_enclosing);
  }
}

TEST(DecodeOccurrences, KeepsDocumentOrderSymbolsAndRolesOfEitherFrameKind) {
  scip::Document doc;
  doc.set_relative_path("ignored.ts");
  scip::Occurrence* def = doc.add_occurrences();
  *def = occurrence({}, {2, 4, 9});
  def->set_symbol("s m pkg 1 Foo#");
  def->set_symbol_roles(SymbolRoles::DEFINITION);
  scip::Occurrence* local = doc.add_occurrences();
  *local = occurrence({3, 1, 2}, {});
  local->set_symbol("local 7");
  local->set_symbol_roles(SymbolRoles::READ_ACCESS);

  // Neither occurrence has an enclosing range, so both expect an empty one. The document's
  // relative path is not part of a ScipOccurrence.
  const ScipOccurrence want_def{{2, 4, 9}, "s m pkg 1 Foo#", SymbolRoles::DEFINITION, {}};
  const ScipOccurrence want_local{{3, 1, 2}, "local 7", SymbolRoles::READ_ACCESS, {}};
  for (const std::string& blob :
       {frame_with_size(doc.SerializeAsString()), frame_without_size(doc.SerializeAsString())}) {
    EXPECT_THAT(decode_occurrences(blob), ElementsAre(want_def, want_local));
  }
  // A copy hashes the same as the original, so the hash depends only on the value.
  EXPECT_EQ(std::hash<ScipOccurrence>{}(want_def),
            std::hash<ScipOccurrence>{}(ScipOccurrence(want_def)));
}

TEST(DecodeOccurrences, EmptyContentIsAnEmptyDocument) {
  // A frame of zero content bytes decompresses to an empty document with no occurrences; it does
  // not fail.
  EXPECT_TRUE(decode_occurrences(frame_with_size("")).empty());
  EXPECT_TRUE(decode_occurrences(frame_without_size("")).empty());
}

TEST(DecodeOccurrences, FailsClosed) {
  scip::Document doc;
  *doc.add_occurrences() = occurrence({}, {1, 2, 3});
  std::string good = frame_with_size(doc.SerializeAsString());

  EXPECT_THAT(testkit::error_message<OccurrenceDecodeError>([] { decode_occurrences(""); }),
              StartsWith("zstd decompression failed: "));
  EXPECT_THAT(
      testkit::error_message<OccurrenceDecodeError>([] { decode_occurrences("not a zstd frame"); }),
      StartsWith("zstd decompression failed: "));
  // Dropping the frame's last three bytes leaves the frame incomplete, which fails at
  // decompression before any parsing.
  EXPECT_THAT(testkit::error_message<OccurrenceDecodeError>(
                  [&] { decode_occurrences(good.substr(0, good.size() - 3)); }),
              StartsWith("zstd decompression failed: "));
  // Field 2 (occurrences) claims more bytes than follow.
  EXPECT_THAT(testkit::error_message<OccurrenceDecodeError>([] {
                decode_occurrences(
                    frame_with_size("\x12\x40"
                                    "ab"));
              }),
              StartsWith("protobuf decode failed: "));
  // These bytes get past decompression but do not parse as a Document, so the failure comes from
  // the protobuf stage.
  EXPECT_THAT(testkit::error_message<OccurrenceDecodeError>(
                  [] { decode_occurrences(frame_without_size("\xff\xff\xff\xff")); }),
              StartsWith("protobuf decode failed: "));
}

TEST(DecodeOccurrences, ParserReportsGoIntoTheErrorNotToStandardError) {
  scip::Document doc;
  doc.add_occurrences()->set_symbol("ok");
  std::string raw = doc.SerializeAsString();
  raw.back() = '\xff';  // the symbol's last byte: no longer UTF-8
  ::testing::internal::CaptureStderr();
  // With stderr captured, the parser's complaint about invalid UTF-8 must appear in the exception
  // message and nothing must be printed.
  std::string message = testkit::error_message<OccurrenceDecodeError>(
      [&] { decode_occurrences(frame_with_size(raw)); });
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_THAT(message, AllOf(StartsWith("protobuf decode failed: "), HasSubstr("invalid UTF-8")));
}

TEST(Decompress, CapHoldsWithAndWithoutDeclaredSize) {
  const std::string content(1000, 'x');
  // The cap is inclusive. 1000 bytes of output under a cap of 1000 succeed, with or without a size
  // declared in the frame, and a cap of 999 is refused as too small either way.
  EXPECT_EQ(detail::decompress(frame_with_size(content), 1000), content);
  EXPECT_EQ(detail::decompress(frame_without_size(content), 1000), content);
  for (const std::string& blob : {frame_with_size(content), frame_without_size(content)}) {
    EXPECT_THAT(
        testkit::error_message<OccurrenceDecodeError>([&] { detail::decompress(blob, 999); }),
        AllOf(StartsWith("zstd decompression failed: "), HasSubstr("too small")));
  }
}

// A thread decodes with one context: what a refused payload left in it
// never reaches the next payload.
TEST(Decompress, APayloadAfterARefusedOneDecodesWhole) {
  const std::string content(5000, 'y');
  const std::string whole = frame_without_size(content);
  for (const std::string& refused :
       {whole.substr(0, whole.size() / 2), whole, std::string("not a zstd frame")}) {
    // The whole frame is refused only through its cap of 10. The half frame and the non-frame are
    // refused for their content, under a cap large enough not to matter.
    EXPECT_THROW(detail::decompress(refused, refused == whole ? 10 : 100000),
                 OccurrenceDecodeError);
    // After each refusal, a full decode with the default cap must return all 5000 bytes. It can
    // only do so if the refused input left nothing behind in the thread's context.
    EXPECT_EQ(detail::decompress(frame_with_size(content)), content);
  }
}

TEST(Decompress, LargeUndeclaredOutputSpansManyChunks) {
  std::string content;
  // Numbers are appended until the text reaches 3,000,000 bytes. The frame declares no size, so
  // the output is gathered over many chunks.
  for (int i = 0; content.size() < 3'000'000; ++i) content += std::to_string(i * 7919) + ",";
  EXPECT_EQ(detail::decompress(frame_without_size(content)), content);
}

TEST(ScipRangeToPositions, NormalisesOrRefuses) {
  // A three-value range (line, start, end) widens to four by repeating the line, so {5, 2, 9}
  // becomes {5, 2, 5, 9}. Four values are kept as given, even {9, 0, 2, 0}, whose end line
  // precedes its start line.
  EXPECT_EQ(scip_range_to_positions(Ints{5, 2, 9}), (std::array<std::int32_t, 4>{5, 2, 5, 9}));
  EXPECT_EQ(scip_range_to_positions(Ints{1, 2, 3, 4}), (std::array<std::int32_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(scip_range_to_positions(Ints{9, 0, 2, 0}), (std::array<std::int32_t, 4>{9, 0, 2, 0}));

  struct Bad {
    Ints range;
    const char* message;
  };
  // Only lengths 3 and 4 are accepted, and each value must be non-negative. The message prints the
  // range like a tuple, with a trailing comma for a single value.
  const Bad bad[] = {
      {{1, 2, 3, 4, 5}, "unexpected range length 5: (1, 2, 3, 4, 5)"},
      {{5}, "unexpected range length 1: (5,)"},
      {{}, "unexpected range length 0: ()"},
      {{0, -1, 4}, "negative position in range: (0, -1, 4)"},
      {{0, 0, -2, 4}, "negative position in range: (0, 0, -2, 4)"},
  };
  for (const Bad& b : bad) {
    // The whole message is compared, not a prefix, so its exact wording is under test.
    EXPECT_EQ(
        testkit::error_message<OccurrenceDecodeError>([&] { scip_range_to_positions(b.range); }),
        b.message);
  }
}

TEST(ScipOccurrence, IsDefinitionTestsOnlyTheDefinitionBit) {
  struct Case {
    std::int32_t roles;
    bool want;
  };
  const Case cases[] = {
      {SymbolRoles::DEFINITION, true},
      {SymbolRoles::DEFINITION | SymbolRoles::READ_ACCESS, true},
      {SymbolRoles::DEFINITION | SymbolRoles::IMPORT, true},
      {0, false},
      {SymbolRoles::READ_ACCESS, false},
      {SymbolRoles::FORWARD_DEFINITION, false},
  };
  for (const Case& c : cases) {
    // Only the DEFINITION bit counts: other bits beside it change nothing, and FORWARD_DEFINITION
    // alone is not a definition.
    EXPECT_EQ((ScipOccurrence{{}, "s", c.roles, {}}.is_definition()), c.want) << c.roles;
  }
}

}  // namespace
}  // namespace dravik::unpacker
