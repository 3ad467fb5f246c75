/*
 * Streams the top-level fields of an index file and descends only into each documents field to
 * read its relative path, so no document is decoded whole. The set drops repeated paths and keeps
 * them sorted.
 */
#include "dravik/unpacker/index_document_paths.h"

#include <google/protobuf/wire_format_lite.h>

#include <cstdint>

#include "dravik/unpacker/index_stream.h"

namespace dravik::unpacker {

using google::protobuf::internal::WireFormatLite;
using google::protobuf::io::CodedInputStream;

std::set<std::string> index_document_paths(const std::filesystem::path& index) {
  std::set<std::string> paths;
  // Reused for every document's path; the set stores a copy each time.
  std::string path;
  detail::read_index_fields(index, [&](std::uint32_t tag, CodedInputStream& in) {
    if (!detail::is_delimited_field(tag, detail::INDEX_DOCUMENTS)) {
      return WireFormatLite::SkipField(&in, tag);
    }
    return detail::read_message_fields(in, [&](std::uint32_t field, CodedInputStream& document) {
      if (!detail::is_delimited_field(field, detail::DOCUMENT_RELATIVE_PATH)) {
        return WireFormatLite::SkipField(&document, field);
      }
      if (!detail::read_delimited(document, path)) return false;
      paths.insert(path);
      return true;
    });
  });
  return paths;
}

}  // namespace dravik::unpacker
