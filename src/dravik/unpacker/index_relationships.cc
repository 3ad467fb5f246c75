#include "dravik/unpacker/index_relationships.h"

#include <fcntl.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl.h>
#include <google/protobuf/wire_format_lite.h>
#include <unistd.h>
#include <zstd.h>

#include <cerrno>
#include <cstdint>

#include "dravik/base/error.h"
#include "dravik/unpacker/parse_message.h"
#include "scip.pb.h"

namespace dravik::unpacker {
namespace {

namespace fs = std::filesystem;
using google::protobuf::internal::WireFormatLite;
using google::protobuf::io::CodedInputStream;
using google::protobuf::io::FileInputStream;

// Field numbers of the schema messages read here.
constexpr int kIndexDocuments = 2;
constexpr int kIndexExternalSymbols = 3;
constexpr int kDocumentSymbols = 3;

[[noreturn]] void malformed(const fs::path& index) {
  throw OccurrenceDecodeError("protobuf decode failed: " + index.string() +
                              " is not a valid SCIP index");
}

class Collector {
 public:
  void add(const scip::SymbolInformation& info) {
    if (info.relationships_size() == 0) return;
    std::vector<ScipRelationship>& known = relationships_[info.symbol()];
    for (const scip::Relationship& rel : info.relationships()) {
      ScipRelationship* same = nullptr;
      for (ScipRelationship& existing : known) {
        if (existing.symbol == rel.symbol()) same = &existing;
      }
      if (same == nullptr) same = &known.emplace_back(ScipRelationship{.symbol = rel.symbol()});
      same->is_reference |= rel.is_reference();
      same->is_implementation |= rel.is_implementation();
      same->is_type_definition |= rel.is_type_definition();
      same->is_definition |= rel.is_definition();
    }
  }

  std::map<std::string, std::string> payloads() const {
    std::map<std::string, std::string> out;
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
  std::uint32_t length = 0;
  if (!in.ReadVarint32(&length)) return false;
  std::string bytes;
  if (!in.ReadString(&bytes, static_cast<int>(length))) return false;
  detail::parse_message(message, bytes);
  return true;
}

// The symbols of one Document body of `length` bytes; its occurrences and
// other fields are skipped.
bool read_document_symbols(CodedInputStream& in, Collector& collector) {
  std::uint32_t length = 0;
  if (!in.ReadVarint32(&length)) return false;
  const CodedInputStream::Limit limit = in.PushLimit(static_cast<int>(length));
  scip::SymbolInformation info;
  while (std::uint32_t tag = in.ReadTag()) {
    const bool symbols =
        WireFormatLite::GetTagFieldNumber(tag) == kDocumentSymbols &&
        WireFormatLite::GetTagWireType(tag) == WireFormatLite::WIRETYPE_LENGTH_DELIMITED;
    if (symbols) {
      if (!read_message(in, info)) return false;
      collector.add(info);
    } else if (!WireFormatLite::SkipField(&in, tag)) {
      return false;
    }
  }
  const bool whole = in.ConsumedEntireMessage() && in.BytesUntilLimit() == 0;
  in.PopLimit(limit);
  return whole;
}

}  // namespace

std::map<std::string, std::string> read_relationship_payloads(const fs::path& index) {
  int fd = ::open(index.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw os_error(errno, "cannot open " + index.string());
  FileInputStream file(fd);
  file.SetCloseOnDelete(true);
  Collector collector;
  // One coded stream per top-level field keeps every stream far below the
  // library's per-stream byte limit, whatever the size of the file.
  for (;;) {
    CodedInputStream in(&file);
    const std::uint32_t tag = in.ReadTag();
    if (tag == 0) {
      if (file.GetErrno() != 0) throw os_error(file.GetErrno(), "cannot read " + index.string());
      if (!in.ConsumedEntireMessage()) malformed(index);
      break;
    }
    const int field = WireFormatLite::GetTagFieldNumber(tag);
    const bool delimited =
        WireFormatLite::GetTagWireType(tag) == WireFormatLite::WIRETYPE_LENGTH_DELIMITED;
    bool ok = false;
    if (delimited && field == kIndexDocuments) {
      ok = read_document_symbols(in, collector);
    } else if (delimited && field == kIndexExternalSymbols) {
      scip::SymbolInformation info;
      ok = read_message(in, info);
      collector.add(info);
    } else {
      ok = WireFormatLite::SkipField(&in, tag);
    }
    if (!ok) malformed(index);
  }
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
  const std::size_t size = ZSTD_compress(frame.data(), frame.size(), raw.data(), raw.size(), 3);
  if (ZSTD_isError(size)) {
    throw RuntimeError(std::string("zstd compression failed: ") + ZSTD_getErrorName(size));
  }
  frame.resize(size);
  return frame;
}

}  // namespace dravik::unpacker
