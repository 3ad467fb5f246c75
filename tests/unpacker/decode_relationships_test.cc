/*
 * Tests decode_relationships, which decompresses a zstd frame holding one serialized
 * SymbolInformation. It returns that message's relationships in order as ScipRelationship values
 * carrying the target symbol and four flags, and other fields such as display_name are ignored. An
 * empty payload gives no relationships. Failures come out as OccurrenceDecodeError, prefixed by
 * the stage that failed. kind_name maps a kind number to its enumerator name in the schema.
 */
#include "dravik/unpacker/decode_relationships.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dravik/unpacker/kind_name.h"
#include "expect_error.h"
#include "scip.pb.h"
#include "zstd_frames.h"

namespace dravik::unpacker {
namespace {

using ::testing::ElementsAre;
using testing::frame_with_size;
using ::testing::StartsWith;

TEST(DecodeRelationships, CopiesEveryRelationshipInOrder) {
  scip::SymbolInformation info;
  info.set_symbol("s m pkg 1 Impl#");
  info.set_display_name("ignored");
  scip::Relationship* a = info.add_relationships();
  a->set_symbol("s m pkg 1 Iface#");
  a->set_is_implementation(true);
  a->set_is_reference(true);
  scip::Relationship* b = info.add_relationships();
  b->set_symbol("s m pkg 1 T#");
  b->set_is_type_definition(true);
  b->set_is_definition(true);

  EXPECT_THAT(decode_relationships(frame_with_size(info.SerializeAsString())),
              ElementsAre(ScipRelationship{"s m pkg 1 Iface#", true, true, false, false},
                          ScipRelationship{"s m pkg 1 T#", false, false, true, true}));
  EXPECT_TRUE(decode_relationships(frame_with_size("")).empty());
}

TEST(DecodeRelationships, FailsClosed) {
  auto message_of = [](const std::string& blob) {
    return testkit::error_message<OccurrenceDecodeError>([&] { decode_relationships(blob); });
  };
  // These four bytes fail at decompression, before any parsing.
  EXPECT_THAT(message_of("\x28\xb5\x2f\xfd"), StartsWith("zstd decompression failed: "));
  EXPECT_THAT(message_of(frame_with_size("\x2a\x30xyz")), StartsWith("protobuf decode failed: "));
}

TEST(KindName, NamesSchemaEnumerators) {
  EXPECT_EQ(kind_name(std::nullopt), std::nullopt);
  EXPECT_EQ(kind_name(0),
            scip::SymbolInformation_Kind_Name(scip::SymbolInformation::UnspecifiedKind));
  EXPECT_EQ(kind_name(scip::SymbolInformation::Class), "Class");
  EXPECT_EQ(kind_name(scip::SymbolInformation::Method), "Method");
  EXPECT_EQ(kind_name(987654), std::nullopt);
  EXPECT_EQ(kind_name(-1), std::nullopt);
  // 2^40 is out of range rather than narrowed. Its low 32 bits are zero, which would otherwise
  // name UnspecifiedKind.
  EXPECT_EQ(kind_name(std::int64_t{1} << 40), std::nullopt);
}

}  // namespace
}  // namespace dravik::unpacker
