#include "dravik/unpacker/index_merge.h"

#include <fcntl.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl.h>
#include <google/protobuf/wire_format_lite.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_set>

#include "dravik/base/error.h"
#include "dravik/unpacker/index_rewrite.h"
#include "dravik/unpacker/index_stream.h"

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
    CodedOutputStream out(&*file_);
    out.WriteTag(WireFormatLite::MakeTag(number, WireFormatLite::WIRETYPE_LENGTH_DELIMITED));
    out.WriteVarint32(static_cast<std::uint32_t>(body.size()));
    out.WriteString(body);
  }

  void close() {
    const bool flushed = file_->Close();
    fd_ = -1;
    if (!flushed)
      throw MergeFailed(std::string("cannot write it: ") + std::strerror(file_->GetErrno()));
  }

 private:
  int fd_;
  std::optional<FileOutputStream> file_;
};

void copy_part(const fs::path& part, Writer& writer, bool& has_metadata,
               std::unordered_set<std::string>& documents,
               std::unordered_set<std::string>& symbols) {
  detail::read_index_fields(part, [&](std::uint32_t tag, CodedInputStream& in) {
    const int number = WireFormatLite::GetTagFieldNumber(tag);
    if (WireFormatLite::GetTagWireType(tag) != WireFormatLite::WIRETYPE_LENGTH_DELIMITED) {
      return WireFormatLite::SkipField(&in, tag);
    }
    std::string body;
    if (!detail::read_delimited(in, body)) return false;
    bool keep = false;
    if (number == kIndexMetadata) {
      keep = !has_metadata;
      has_metadata = true;
    } else if (number == detail::INDEX_DOCUMENTS) {
      keep = documents.insert(key_of(body)).second;
    } else if (number == detail::INDEX_EXTERNAL_SYMBOLS) {
      keep = symbols.insert(key_of(body)).second;
    }
    if (keep) writer.field(number, body);
    return true;
  });
}

}  // namespace

void merge_scip_indexes(const std::vector<fs::path>& parts, const fs::path& output) {
  try {
    Writer writer(output);
    bool has_metadata = false;
    std::unordered_set<std::string> documents;
    std::unordered_set<std::string> symbols;
    for (const fs::path& part : parts) copy_part(part, writer, has_metadata, documents, symbols);
    writer.close();
  } catch (const Error& e) {
    throw ScipIndexError("cannot combine the SCIP indexes into " + output.string() + ": " +
                         e.what());
  }
}

}  // namespace dravik::unpacker
