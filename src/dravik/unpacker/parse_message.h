// Parsing of schema messages with the parser's own error text. Private to
// the unpacker unit. Thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace google::protobuf {
class MessageLite;
}

namespace dravik::unpacker::detail {

// Parses `raw` into `message` (which is cleared first). Throws
// OccurrenceDecodeError "protobuf decode failed: " followed by what the
// parser reported (such as a string field holding invalid UTF-8), or by a
// generic text naming `message`'s type when it reported nothing. The parser's
// reports go into the error, never to standard error.
void parse_message(google::protobuf::MessageLite& message, std::string_view raw);

}  // namespace dravik::unpacker::detail
