/*
 * Streams a SCIP index one top-level field at a time with protobuf coded streams over a file
 * descriptor. read_index_fields hands each tag to a caller's FieldReader. That reader may use
 * read_message_fields to descend into a nested message, and read_delimited to take a string body.
 */
#include "dravik/unpacker/index_stream.h"

#include <fcntl.h>
#include <google/protobuf/io/zero_copy_stream_impl.h>
#include <google/protobuf/wire_format_lite.h>
#include <unistd.h>

#include <cerrno>

#include "dravik/base/error.h"
#include "dravik/unpacker/decode_occurrences.h"

namespace dravik::unpacker::detail {

using google::protobuf::internal::WireFormatLite;
using google::protobuf::io::CodedInputStream;
using google::protobuf::io::FileInputStream;

bool is_delimited_field(std::uint32_t tag, int number) {
  return WireFormatLite::GetTagFieldNumber(tag) == number &&
         WireFormatLite::GetTagWireType(tag) == WireFormatLite::WIRETYPE_LENGTH_DELIMITED;
}

void read_index_fields(const std::filesystem::path& index, const FieldReader& read) {
  // FileInputStream owns the descriptor through SetCloseOnDelete, so it is closed on return and on
  // throw.
  int fd = ::open(index.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw os_error(errno, "cannot open " + index.string());
  FileInputStream file(fd);
  file.SetCloseOnDelete(true);
  for (;;) {
    // Each field gets a fresh stream, so the library's per-stream byte count restarts. The
    // destructor hands unread buffered bytes back to `file`.
    CodedInputStream in(&file);
    const std::uint32_t tag = in.ReadTag();
    // A zero tag means end of input or a bad tag. The stream's errno marks an I/O error, and only
    // a clean end returns.
    if (tag == 0) {
      if (file.GetErrno() != 0) throw os_error(file.GetErrno(), "cannot read " + index.string());
      if (in.ConsumedEntireMessage()) return;
    } else if (read(tag, in)) {
      continue;
    }
    throw OccurrenceDecodeError("protobuf decode failed: " + index.string() +
                                " is not a valid SCIP index");
  }
}

bool read_message_fields(CodedInputStream& in, const FieldReader& read) {
  std::uint32_t length = 0;
  if (!in.ReadVarint32(&length)) return false;
  // The limit keeps `read` inside the body. The body is whole only when the tags ran out exactly
  // at the limit.
  const CodedInputStream::Limit limit = in.PushLimit(static_cast<int>(length));
  while (std::uint32_t tag = in.ReadTag()) {
    if (!read(tag, in)) return false;
  }
  const bool whole = in.ConsumedEntireMessage() && in.BytesUntilLimit() == 0;
  in.PopLimit(limit);
  return whole;
}

bool read_delimited(CodedInputStream& in, std::string& out) {
  std::uint32_t length = 0;
  return in.ReadVarint32(&length) && in.ReadString(&out, static_cast<int>(length));
}

}  // namespace dravik::unpacker::detail
