#include "dravik/unpacker/parse_message.h"

#include <google/protobuf/message_lite.h>
#include <google/protobuf/stubs/logging.h>

#include <cstdio>
#include <mutex>

#include "dravik/unpacker/decode_occurrences.h"

namespace dravik::unpacker::detail {
namespace {

// Reports of the parser on this thread while parse_message runs; nullptr
// outside it.
thread_local std::string* parser_reports = nullptr;

// The library's log goes through one process-wide handler: reports made while
// a parse runs on the same thread are kept for its error; any other report is
// written to standard error as the library's default handler does.
void route_library_log(google::protobuf::LogLevel level, const char* filename, int line,
                       const std::string& message) {
  if (parser_reports != nullptr && level != google::protobuf::LOGLEVEL_FATAL) {
    if (!parser_reports->empty()) *parser_reports += "; ";
    *parser_reports += message;
    return;
  }
  static const char* const level_names[] = {"INFO", "WARNING", "ERROR", "FATAL"};
  std::fprintf(stderr, "[libprotobuf %s %s:%d] %s\n", level_names[level], filename, line,
               message.c_str());
  std::fflush(stderr);
}

}  // namespace

void parse_message(google::protobuf::MessageLite& message, std::string_view raw) {
  static std::once_flag installed;
  std::call_once(installed, [] { google::protobuf::SetLogHandler(&route_library_log); });

  std::string reports;
  parser_reports = &reports;
  bool parsed = message.ParseFromArray(raw.data(), static_cast<int>(raw.size()));
  parser_reports = nullptr;
  if (parsed) return;
  if (reports.empty()) reports = "bytes are not a valid " + message.GetTypeName() + " message";
  throw OccurrenceDecodeError("protobuf decode failed: " + reports);
}

}  // namespace dravik::unpacker::detail
