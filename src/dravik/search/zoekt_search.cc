#include "dravik/search/zoekt_search.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <utility>

#include "dravik/base/json.h"
#include "dravik/base/text.h"
#include "dravik/search/http_exchange.h"
#include "dravik/search/search_answer.h"
#include "dravik/search/zoekt_placeholder.h"
#include "dravik/search/zoekt_probes.h"

namespace dravik::search {
namespace {

constexpr std::string_view kTruncatedSuffix = " \u2026[truncated]";
constexpr size_t kRejectionDetailChars = 300;
constexpr std::chrono::seconds kWallTimeMargin{1};

int sextet(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Standard-alphabet base64 that skips characters outside the alphabet.
// nullopt for a non-ASCII character or a final group that padding does not
// complete.
std::optional<std::string> decode_base64_lenient(std::string_view encoded) {
  std::string bytes;
  bytes.reserve(encoded.size() / 4 * 3);
  std::uint32_t bits = 0;
  int pending_bits = 0;
  size_t data_chars = 0, padding = 0;
  for (unsigned char c : encoded) {
    if (c >= 0x80) return std::nullopt;
    if (c == '=') {
      ++padding;
      continue;
    }
    const int value = sextet(c);
    if (value < 0) continue;
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    pending_bits += 6;
    ++data_chars;
    if (pending_bits >= 8) {
      pending_bits -= 8;
      bytes += static_cast<char>((bits >> pending_bits) & 0xFF);
    }
  }
  const size_t left_over = data_chars % 4;
  if (left_over == 1 || (left_over > 1 && padding < 4 - left_over)) return std::nullopt;
  return bytes;
}

// The first `limit` code points of valid UTF-8 `text`, or nullopt when it
// has no more than that.
std::optional<std::string_view> cut_after(std::string_view text, size_t limit) {
  if (text.size() <= limit) return std::nullopt;
  size_t code_points = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (code_points == limit) return text.substr(0, i);
    ++code_points;
  }
  return std::nullopt;
}

std::string rejection_detail(const std::string& body) {
  try {
    const Json answer = json::parse(body);
    if (answer.is_object()) {
      if (const auto error = answer.find("Error"); error != answer.end()) {
        return error->is_string() ? error->get<std::string>() : json::dump(*error);
      }
    }
  } catch (const ValueError&) {
  }
  return text::slice(text::decode_utf8_replace(body), 0,
                     static_cast<std::int64_t>(kRejectionDetailChars));
}

ZoektSearchResult read_result(std::string_view body, bool keep_placeholders) {
  const detail::SearchAnswer answer = detail::read_search_answer(body);
  ZoektSearchResult result;
  std::set<std::pair<std::string_view, std::string_view>> files;
  std::int64_t placeholders = 0;  // a placeholder is its file's one line
  for (const detail::AnswerFile& file : answer.files) {
    for (const detail::AnswerLine& line : file.lines) {
      std::string text = detail::decode_line(line.base64);
      if (!keep_placeholders && line.number == 1 && file.lines.size() == 1 &&
          zoekt_skip_reason(text)) {
        ++placeholders;
        continue;
      }
      result.hits.push_back({file.repo, file.path, line.number, std::move(text), file.version});
      files.emplace(file.repo, file.path);
    }
  }
  const auto less_placeholders = [&](std::optional<std::int64_t> total, std::size_t counted) {
    return total ? std::max<std::int64_t>(0, *total - placeholders)
                 : static_cast<std::int64_t>(counted);
  };
  result.total_matches = less_placeholders(answer.match_count, result.hits.size());
  result.file_count = less_placeholders(answer.file_count, files.size());
  return result;
}

}  // namespace

ZoektSearchResult search_zoekt(std::string_view base_url, const std::string& query,
                               const SearchOptions& options) {
  const std::string url = join_url(base_url, "/api/search");
  Json request = Json::object();
  request["Q"] = query;
  // zoekt stops a query when the connection closes, that is when this call
  // gives up on it; its own time limit (in nanoseconds) ends it should the
  // close go unnoticed. The limit lies beyond this call's time-out, because
  // zoekt answers a query cut by its limit with the partial result as if it
  // were whole: only a client that is gone by then gets no such answer.
  const auto wall_time = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::duration<double>(options.timeout_seconds) + kWallTimeMargin);
  request["Opts"] = {{"MaxDocDisplayCount", MAX_DOC_DISPLAY},
                     {"MaxMatchDisplayCount", MAX_MATCH_DISPLAY},
                     {"MaxWallTime", wall_time.count()}};
  HttpAnswer answer;
  try {
    answer = http_post_json(url, json::dump(request), options.timeout_seconds);
    if (answer.status == 400) {
      throw ZoektUnavailableError("zoekt rejected the query: " + rejection_detail(answer.body));
    }
    raise_for_status(answer, url);
  } catch (const HttpTimeoutError&) {
    raise_from_current(ZoektUnavailableError(
        "the query took longer than " + seconds_text(options.timeout_seconds) +
        " s and was stopped — narrow it (a phrase in quotes, f:, lang:, r:)"));
  } catch (const HttpError& failure) {
    // Probed again before the next request (zoekt_probes.h).
    detail::forget_healthy(join_url(base_url, ""));
    raise_from_current(
        ZoektUnavailableError("zoekt-webserver request failed: " + std::string(failure.what())));
  }
  return read_result(answer.body, options.keep_placeholders);
}

namespace detail {

std::string decode_line(std::string_view raw_line) {
  const auto bytes = decode_base64_lenient(raw_line);
  if (!bytes) return "";
  return hit_line_text(*bytes);
}

}  // namespace detail

std::string hit_line_text(std::string_view bytes) {
  // zoekt sends a line with its terminator.
  std::string_view content = bytes;
  if (text::ends_with(content, "\n")) {
    content.remove_suffix(1);
    if (text::ends_with(content, "\r")) content.remove_suffix(1);
  }
  std::string line = text::decode_utf8_replace(content);
  if (const auto kept = cut_after(line, MAX_LINE_CHARS)) {
    std::string cut(*kept);
    cut += kTruncatedSuffix;
    return cut;
  }
  return line;
}

}  // namespace dravik::search
