// The tracked stage-0 entries of a git repository, as `git ls-files --stage
// -z` lists them. Runs on the caller's thread; starts one git process.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace dravik::declbase::detail {

struct TrackedEntry {
  std::string mode{};  // git's mode text, e.g. "100644", "120000", "160000"
  std::string path{};  // repository-relative; may hold TABs and line feeds

  bool operator==(const TrackedEntry&) const = default;
};

// The stage-0 entries in git's listing order. Records without a TAB, with a
// header that is not exactly "mode object stage", or with a stage other than
// "0" (unmerged conflicts) are skipped.
// Throws SourceCaptureError "<repo> is not a git repository (git ls-files
// --stage: <stderr stripped>)" when git fails, ValueError when its output is
// not UTF-8, and the start failure when git cannot be run.
std::vector<TrackedEntry> list_tracked_stage0(const std::filesystem::path& repo_path);

// The entries of raw `git ls-files --stage -z` output.
std::vector<TrackedEntry> parse_stage_listing(std::string_view output);

}  // namespace dravik::declbase::detail
