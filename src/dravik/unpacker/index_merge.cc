/*
 * Merges several SCIP index files by copying field bodies as raw bytes rather than decoding them.
 * add_part reads each part's top-level fields into a Combination keyed by document path or by
 * symbol, where the first version of a key wins. write_combination then decodes only the kept
 * documents, to learn which external symbols they refer to without describing them, before Writer
 * writes everything out. Every part is read into memory before the output is opened with
 * truncation, which lets the output be one of the parts.
 */
#include "dravik/unpacker/index_merge.h"

#include <fcntl.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl.h>
#include <google/protobuf/wire_format_lite.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>

#include "dravik/base/error.h"
#include "dravik/unpacker/index_rewrite.h"
#include "dravik/unpacker/index_stream.h"
#include "scip.pb.h"

namespace dravik::unpacker {
namespace {

namespace fs = std::filesystem;
using google::protobuf::internal::WireFormatLite;
using google::protobuf::io::CodedInputStream;
using google::protobuf::io::CodedOutputStream;
using google::protobuf::io::FileOutputStream;

// Field numbers of the schema beyond index_stream.h's: Index.metadata, and
// the key of a kept field's body (Document.relative_path,
// SymbolInformation.symbol).
constexpr int kIndexMetadata = 1;
constexpr int kKeyField = 1;

// Why the combination failed, before the output's name is put in front.
DRAVIK_ERROR_KIND(MergeFailed, Error);

// The first string field numbered kKeyField of the message body `bytes`;
// empty when it has none.
std::string key_of(const std::string& bytes) {
  // Reads the body with its own stream. A malformed field ends the scan and yields the empty key,
  // so all such bodies share the key "" and only the first of them is kept.
  CodedInputStream in(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                      static_cast<int>(bytes.size()));
  while (std::uint32_t tag = in.ReadTag()) {
    if (detail::is_delimited_field(tag, kKeyField)) {
      std::string key;
      if (!detail::read_delimited(in, key)) break;
      return key;
    }
    if (!WireFormatLite::SkipField(&in, tag)) break;
  }
  return {};
}

// Writes length-delimited top-level fields straight to a file descriptor. The constructor
// truncates the output, so a Writer must only be built after every part is read. close() must be
// called to learn whether the data reached the file; the destructor only releases the descriptor
// when close() was not reached, as on an exception.
class Writer {
 public:
  explicit Writer(const fs::path& output)
      : fd_(::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) {
    if (fd_ < 0) throw MergeFailed(std::string("cannot create it: ") + std::strerror(errno));
    file_.emplace(fd_);
  }
  ~Writer() {
    if (fd_ >= 0) ::close(fd_);
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void field(int number, const std::string& body) {
    // Each call builds a short-lived CodedOutputStream over the shared FileOutputStream. Its
    // destruction hands back unused buffer, so fields from successive calls follow one another.
    CodedOutputStream out(&*file_);
    out.WriteTag(WireFormatLite::MakeTag(number, WireFormatLite::WIRETYPE_LENGTH_DELIMITED));
    out.WriteVarint32(static_cast<std::uint32_t>(body.size()));
    out.WriteString(body);
  }

  void close() {
    const bool flushed = file_->Close();
    // Marked closed before the result is checked, so the destructor never closes the descriptor a
    // second time after Close().
    fd_ = -1;
    if (!flushed)
      throw MergeFailed(std::string("cannot write it: ") + std::strerror(file_->GetErrno()));
  }

 private:
  int fd_;
  std::optional<FileOutputStream> file_;
};

// What the parts hold so far: bodies of the fields kept, by their key.
struct Combination {
  std::optional<std::string> metadata;
  // Keyed by relative path, and external_symbols by symbol; std::map makes the output order follow
  // the keys.
  std::map<std::string, std::string> documents;
  std::map<std::string, std::string> external_symbols;
};

// Adds the fields of `part` that `combination` holds no earlier version of,
// leaving out the documents whose path `left_out` holds.
void add_part(const fs::path& part, Combination& combination,
              const std::unordered_set<std::string>& left_out) {
  detail::read_index_fields(part, [&](std::uint32_t tag, CodedInputStream& in) {
    const int number = WireFormatLite::GetTagFieldNumber(tag);
    // Only length-delimited fields are kept. Fields of other wire types are skipped, and
    // length-delimited fields with other numbers are read and then dropped.
    if (WireFormatLite::GetTagWireType(tag) != WireFormatLite::WIRETYPE_LENGTH_DELIMITED) {
      return WireFormatLite::SkipField(&in, tag);
    }
    std::string body;
    if (!detail::read_delimited(in, body)) return false;
    if (number == kIndexMetadata) {
      // The first part's metadata wins; later metadata is read and discarded.
      if (!combination.metadata) combination.metadata = std::move(body);
    } else if (number == detail::INDEX_DOCUMENTS) {
      std::string path = key_of(body);
      // try_emplace keeps the first part's document for a path. left_out is checked per part, so a
      // path left out of one part can still come from another.
      if (!left_out.contains(path)) combination.documents.try_emplace(path, std::move(body));
    } else if (number == detail::INDEX_EXTERNAL_SYMBOLS) {
      // The first body for a symbol is kept even when a later part writes it differently.
      combination.external_symbols.try_emplace(key_of(body), std::move(body));
    }
    return true;
  });
}

// Writes `combination` to `output`, with the external symbols that some
// document refers to and none describes.
void write_combination(const Combination& combination, const fs::path& output) {
  // Each kept document is decoded once here, to collect the symbols its occurrences and
  // relationships name and those its SymbolInformation describes.
  std::unordered_set<std::string> referred;
  std::unordered_set<std::string> described;
  for (const auto& [path, body] : combination.documents) {
    scip::Document document;
    if (!document.ParseFromString(body)) {
      throw MergeFailed("the document " + path + " cannot be decoded");
    }
    for (const scip::Occurrence& occurrence : document.occurrences()) {
      referred.insert(occurrence.symbol());
    }
    for (const scip::SymbolInformation& info : document.symbols()) {
      described.insert(info.symbol());
      for (const scip::Relationship& relationship : info.relationships()) {
        referred.insert(relationship.symbol());
      }
    }
  }
  // Writes metadata first, then documents in path order, then external symbols in symbol order.
  Writer writer(output);
  if (combination.metadata) writer.field(kIndexMetadata, *combination.metadata);
  for (const auto& [path, body] : combination.documents) {
    writer.field(detail::INDEX_DOCUMENTS, body);
  }
  for (const auto& [symbol, body] : combination.external_symbols) {
    // For example, a symbol described only by a document that left_out removed is written again as
    // external if a kept document refers to it. An external symbol that a kept document describes
    // is dropped.
    if (referred.contains(symbol) && !described.contains(symbol)) {
      writer.field(detail::INDEX_EXTERNAL_SYMBOLS, body);
    }
  }
  writer.close();
}

}  // namespace

void merge_scip_indexes(const std::vector<IndexPart>& parts, const fs::path& output) {
  try {
    Combination combination;
    // Parts are added in their given order, which decides the first version of each key.
    for (const IndexPart& part : parts) add_part(part.path, combination, part.left_out);
    write_combination(combination, output);
  } catch (const Error& e) {
    throw ScipIndexError("cannot combine the SCIP indexes into " + output.string() + ": " +
                         e.what());
  }
}

}  // namespace dravik::unpacker
