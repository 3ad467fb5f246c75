// GET /api/repos/{slug}/file: numbered lines of one file of a repository's
// index, confined to its working tree and to the files its index holds, as
// indexing read them (indexed_files.h); any other file answers as a missing
// one. A file whose bytes cannot be had, or that the working tree holds
// otherwise now, is answered with a "note" that says so.
#include <algorithm>
#include <limits>
#include <utility>

#include "dravik/base/text.h"
#include "dravik/dashboard/dashboard_api.h"
#include "dravik/dashboard/dashboard_error.h"
#include "dravik/dashboard/indexed_files.h"
#include "dravik/dashboard/utf8_boundary.h"
#include "dravik/server/repo_path.h"

namespace dravik::dashboard {
namespace {

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  if (b > 0 && a > std::numeric_limits<std::int64_t>::max() - b) {
    return std::numeric_limits<std::int64_t>::max();
  }
  return a + b;
}

// Collects the lines numbered [first, last) (0-based) of a file read block
// by block; a line ends at "\n", "\r\n" or a lone "\r". At most
// SOURCE_MAX_LINES lines and about SOURCE_MAX_BYTES bytes are kept, each
// line cut after SOURCE_MAX_LINE_BYTES; truncated() tells whether anything
// selected was left out.
class LineWindow {
 public:
  LineWindow(std::int64_t first, std::int64_t last) : first_(first), last_(last) {}

  // False once no further line is wanted.
  bool feed(std::string_view block) {
    const bool has_cr = block.find('\r') != std::string_view::npos;
    for (size_t i = 0; i < block.size(); ++i) {
      if (index_ < first_ && !after_cr_) {
        // Lines before the window are skipped with a fast scan.
        size_t end = has_cr ? block.find_first_of("\r\n", i) : block.find('\n', i);
        if (end == std::string_view::npos) {
          in_line_ = true;
          return true;
        }
        in_line_ = in_line_ || end > i;
        i = end;
      }
      const char c = block[i];
      if (after_cr_ && c == '\n') {
        after_cr_ = false;
        continue;
      }
      after_cr_ = c == '\r';
      if (c == '\n' || c == '\r') {
        if (!end_line()) return false;
        continue;
      }
      in_line_ = true;
      if (!wanted() || line_cut_) continue;
      if (static_cast<std::int64_t>(line_.size()) < SOURCE_MAX_LINE_BYTES) {
        line_ += c;
      } else {
        line_cut_ = truncated_ = true;
      }
    }
    return true;
  }

  // The last line may lack its terminator.
  void finish() {
    if (in_line_) end_line();
  }

  const Json& lines() const { return lines_; }
  bool truncated() const { return truncated_; }

 private:
  bool wanted() const { return index_ >= first_ && index_ < last_ && !full_; }

  bool end_line() {
    if (wanted()) {
      if (static_cast<std::int64_t>(lines_.size()) == SOURCE_MAX_LINES ||
          bytes_ >= SOURCE_MAX_BYTES) {
        full_ = truncated_ = true;
      } else {
        if (line_cut_) line_.resize(complete_utf8_prefix(line_));
        bytes_ += static_cast<std::int64_t>(line_.size());
        lines_.push_back(text::decode_utf8_replace(line_));
      }
    }
    line_.clear();
    line_cut_ = in_line_ = false;
    ++index_;
    return index_ < last_ && !full_;
  }

  const std::int64_t first_, last_;
  std::int64_t index_ = 0;
  std::int64_t bytes_ = 0;
  std::string line_;
  bool in_line_ = false, after_cr_ = false, line_cut_ = false, full_ = false, truncated_ = false;
  Json lines_ = Json::array();
};

}  // namespace

HandlerResult DashboardApi::source_slice(const std::string& slug, const QueryMap& query,
                                         const Json&) const {
  const registry::RegisteredRepo entry = repo_entry_or_404(slug);
  const std::string rel = query.first("p").value_or("");
  const server::ConfinedPath confined = server::confine_to_repo(entry.path, rel);
  if (confined.verdict == server::PathVerdict::invalid) {
    throw DashboardError(400, "invalid path " + text::quoted(rel));
  }
  if (confined.verdict == server::PathVerdict::escapes) {
    throw DashboardError(400, "path escapes repo root: " + rel);
  }
  const std::optional<IndexedFile> file =
      confined.relative != "." ? indexed_file(*tools_, entry, confined.relative.generic_string())
                               : std::nullopt;
  if (!file) throw DashboardError(404, "no such file: " + rel);

  auto start = text::parse_int(query.first("start").value_or("1"));
  std::optional<std::int64_t> end;
  if (start) {
    auto end_text = query.first("end");
    end = end_text ? text::parse_int(*end_text) : saturating_add(*start, 200);
  }
  if (!start || !end) throw DashboardError(400, "start/end must be integers");

  const std::int64_t first = *start <= 1 ? 0 : *start - 1;
  const std::int64_t last = std::max<std::int64_t>(*end, 0);
  LineWindow window(first, last);
  if (first < last && file->source) {
    if (window.feed(file->source->bytes)) window.finish();
  }
  Json answer = {{"path", rel}, {"start", *start}, {"end", *end}, {"lines", window.lines()}};
  if (window.truncated()) answer["truncated"] = true;
  if (!file->note.empty()) answer["note"] = file->note;
  if (!file->source) answer["unavailable"] = true;
  return {200, std::move(answer)};
}

}  // namespace dravik::dashboard
