/*
 * Runs git ls-files --stage -z in the repository, rejects a failed run or output that is not valid
 * UTF-8, and splits the output into NUL-separated records. Only stage-0 records are kept, each as
 * its mode and path.
 */
#include "dravik/declbase/tracked_listing.h"

#include "dravik/base/process.h"
#include "dravik/base/text.h"
#include "dravik/declbase/errors.h"

namespace dravik::declbase::detail {

std::vector<TrackedEntry> parse_stage_listing(std::string_view output) {
  std::vector<TrackedEntry> entries;
  while (!output.empty()) {
    // A final record with no NUL is taken whole, and a trailing NUL leaves the output empty, which
    // ends the loop.
    std::size_t end = output.find('\0');
    std::string_view record = output.substr(0, end);
    output = end == std::string_view::npos ? std::string_view() : output.substr(end + 1);
    // Only the first TAB splits a record, so a path that contains TABs stays whole.
    std::size_t tab = record.find('\t');
    if (tab == std::string_view::npos) continue;
    std::string_view header = record.substr(0, tab);
    // header: "<mode> <object> <stage>", split at single blanks
    std::size_t first = header.find(' ');
    if (first == std::string_view::npos) continue;
    std::size_t second = header.find(' ', first + 1);
    // The header must hold exactly two blanks, which means three fields.
    if (second == std::string_view::npos || header.find(' ', second + 1) != std::string_view::npos) {
      continue;
    }
    // For example, "100644 <object> 0\tsrc/a.py" yields mode "100644" and path "src/a.py", while
    // the same record with stage "1" is skipped.
    if (header.substr(second + 1) != "0") continue;
    entries.push_back({std::string(header.substr(0, first)), std::string(record.substr(tab + 1))});
  }
  return entries;
}

std::vector<TrackedEntry> list_tracked_stage0(const std::filesystem::path& repo_path) {
  process::ProcessResult result =
      process::run({"git", "-C", repo_path.string(), "ls-files", "--stage", "-z"});
  // Any nonzero exit is reported as a repository that is not a git repository, with git's stripped
  // stderr included in the message.
  if (result.exit_code != 0) {
    throw SourceCaptureError(repo_path.string() +
                             " is not a git repository (git ls-files --stage: " +
                             text::strip(text::decode_utf8_replace(result.stderr_data)) + ")");
  }
  if (!text::is_valid_utf8(result.stdout_data)) {
    throw ValueError("git ls-files output is not valid UTF-8");
  }
  return parse_stage_listing(result.stdout_data);
}

}  // namespace dravik::declbase::detail
