// Reading a SCIP index file one top-level field at a time, so that memory
// stays proportional to what the reader keeps and not to the file. Private
// to the unpacker unit; runs on the caller's thread and keeps no state.
#pragma once

#include <google/protobuf/io/coded_stream.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

namespace dravik::unpacker::detail {

// Field numbers of the schema messages read field by field.
inline constexpr int INDEX_DOCUMENTS = 2;
inline constexpr int INDEX_EXTERNAL_SYMBOLS = 3;
inline constexpr int DOCUMENT_RELATIVE_PATH = 1;
inline constexpr int DOCUMENT_SYMBOLS = 3;

// Reads the field whose tag has just been read from `in`: its body, or
// all of it skipped. False when the bytes do not hold one.
using FieldReader =
    std::function<bool(std::uint32_t tag, google::protobuf::io::CodedInputStream& in)>;

// True when `tag` is field `number` with a length-delimited body.
bool is_delimited_field(std::uint32_t tag, int number);

// Calls `read` for every top-level field of the index at `index`, each on a
// coded stream of its own (far below the library's per-stream limit,
// whatever the size of the file). Throws OccurrenceDecodeError
// "protobuf decode failed: <index> is not a valid SCIP index" when `read`
// returns false or the file ends inside a field, and OsError when it cannot
// be opened or read.
void read_index_fields(const std::filesystem::path& index, const FieldReader& read);

// Reads a length-delimited message body from `in` and calls `read` for
// each of its fields. False when the body is cut short or `read` fails.
bool read_message_fields(google::protobuf::io::CodedInputStream& in, const FieldReader& read);

// Reads a length-delimited string body from `in` into `out`.
bool read_delimited(google::protobuf::io::CodedInputStream& in, std::string& out);

}  // namespace dravik::unpacker::detail
