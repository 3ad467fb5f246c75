/*
 * Collects the relationships of every SymbolInformation in an index file while streaming it.
 * read_index_fields hands each top-level field to a callback that parses document symbols and
 * external symbols one at a time into Collector, which merges relationships per symbol. payloads()
 * then encodes each symbol's merged list with encode_relationships, the same encoder callers can
 * use for their own lists.
 */
#include "dravik/unpacker/index_relationships.h"

#include <google/protobuf/wire_format_lite.h>
#include <zstd.h>

#include <cstdint>

#include "dravik/base/error.h"
#include "dravik/unpacker/index_stream.h"
#include "dravik/unpacker/parse_message.h"
#include "scip.pb.h"

namespace dravik::unpacker {
namespace {

using google::protobuf::internal::WireFormatLite;
using google::protobuf::io::CodedInputStream;

// Merges relationships per described symbol, keeping one entry per related symbol in first-seen
// order and OR-ing the flags. For example, A described once with B as a reference and again with B
// as an implementation plus C gives A -> [B{reference, implementation}, C].
class Collector {
 public:
  void add(const scip::SymbolInformation& info) {
    // A symbol with no relationships gets no map entry and so no payload.
    if (info.relationships_size() == 0) return;
    std::vector<ScipRelationship>& known = relationships_[info.symbol()];
    for (const scip::Relationship& rel : info.relationships()) {
      ScipRelationship* same = nullptr;
      // A linear scan; known holds at most one entry per related symbol, so at most one matches.
      for (ScipRelationship& existing : known) {
        if (existing.symbol == rel.symbol()) same = &existing;
      }
      // The pointer from emplace_back is used only for the flags below, before known grows again.
      if (same == nullptr) same = &known.emplace_back(ScipRelationship{.symbol = rel.symbol()});
      same->is_reference |= rel.is_reference();
      same->is_implementation |= rel.is_implementation();
      same->is_type_definition |= rel.is_type_definition();
      same->is_definition |= rel.is_definition();
    }
  }

  std::map<std::string, std::string> payloads() const {
    std::map<std::string, std::string> out;
    // relationships_ is a std::map, so payloads come out in symbol order.
    for (const auto& [symbol, relationships] : relationships_) {
      out.emplace(symbol, encode_relationships(relationships));
    }
    return out;
  }

 private:
  std::map<std::string, std::vector<ScipRelationship>> relationships_;
};

// Reads one length-delimited field body from `in` into `message`.
bool read_message(CodedInputStream& in, google::protobuf::MessageLite& message) {
  std::string bytes;
  if (!detail::read_delimited(in, bytes)) return false;
  detail::parse_message(message, bytes);
  return true;
}

}  // namespace

std::map<std::string, std::string> read_relationship_payloads(const std::filesystem::path& index) {
  Collector collector;
  // One message is reused for each symbol that read_symbol reads.
  scip::SymbolInformation info;
  auto read_symbol = [&](CodedInputStream& in) {
    if (!read_message(in, info)) return false;
    collector.add(info);
    return true;
  };
  detail::read_index_fields(index, [&](std::uint32_t tag, CodedInputStream& in) {
    if (detail::is_delimited_field(tag, detail::INDEX_DOCUMENTS)) {
      // The symbols of a document; its occurrences and other fields are skipped.
      return detail::read_message_fields(in, [&](std::uint32_t inner, CodedInputStream& body) {
        return detail::is_delimited_field(inner, detail::DOCUMENT_SYMBOLS)
                   ? read_symbol(body)
                   : WireFormatLite::SkipField(&body, inner);
      });
    }
    // External symbols are top-level SymbolInformation messages and are parsed directly.
    if (detail::is_delimited_field(tag, detail::INDEX_EXTERNAL_SYMBOLS)) return read_symbol(in);
    return WireFormatLite::SkipField(&in, tag);
  });
  return collector.payloads();
}

std::string encode_relationships(const std::vector<ScipRelationship>& relationships) {
  scip::SymbolInformation info;
  for (const ScipRelationship& rel : relationships) {
    scip::Relationship* out = info.add_relationships();
    out->set_symbol(rel.symbol);
    out->set_is_reference(rel.is_reference);
    out->set_is_implementation(rel.is_implementation);
    out->set_is_type_definition(rel.is_type_definition);
    out->set_is_definition(rel.is_definition);
  }
  const std::string raw = info.SerializeAsString();
  std::string frame(ZSTD_compressBound(raw.size()), '\0');
  // The buffer sized by ZSTD_compressBound is trimmed to the frame's real size below.
  const std::size_t size = ZSTD_compress(frame.data(), frame.size(), raw.data(), raw.size(), 3);
  if (ZSTD_isError(size)) {
    throw RuntimeError(std::string("zstd compression failed: ") + ZSTD_getErrorName(size));
  }
  frame.resize(size);
  return frame;
}

}  // namespace dravik::unpacker
