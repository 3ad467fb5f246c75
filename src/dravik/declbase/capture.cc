/*
 * Captures a repository's tracked sources and later tells which of them changed. capture_sources
 * creates the scratch directory and runs a strict scan that can make copies; the overload without
 * a git state asks git first and turns its failure into SourceCaptureError. captured_bytes returns
 * an entry's bytes from its copy, or else from the work tree while it still hashes to the entry's
 * hash, or else from git's blob. copy_vouched_sources builds copies from captured_bytes.
 * changed_since_capture rescans without copies, reusing the manifest's vouchers, and compares one
 * fingerprint text per path.
 */
#include "dravik/declbase/capture.h"

#include <cstdio>
#include <unordered_map>

#include "dravik/base/error.h"
#include "dravik/base/hash.h"
#include "dravik/base/text.h"
#include "dravik/declbase/errors.h"
#include "dravik/declbase/scan.h"
#include "dravik/declbase/source_file.h"
#include "dravik/git/git.h"

namespace dravik::declbase {

namespace {

// git::tracked_state(), its GitError raised as SourceCaptureError.
git::TrackedState read_tracked_state(const std::filesystem::path& repo_path) {
  try {
    return git::tracked_state(repo_path);
  } catch (const git::GitError& e) {
    // Any git failure here is reported as "not a git repository", with git's own message kept in
    // parentheses.
    throw SourceCaptureError(repo_path.string() + " is not a git repository (" + e.what() + ")");
  }
}

}  // namespace

std::string undecodable_name_warning(std::string_view path) {
  return "warning: skipped " + text::quoted(text::decode_utf8_replace(path)) +
         ": its name is not valid UTF-8 — rename it to index it\n";
}

SourceManifest capture_sources(const std::filesystem::path& repo_path,
                               const git::TrackedState& git_state,
                               const std::filesystem::path& scratch, const SourceVouchers& vouchers,
                               ProgressCount* progress) {
  std::filesystem::create_directories(scratch);
  // Capture scans with strict set to true and a scratch directory; changed_since_capture scans
  // with strict set to false and no scratch directory.
  return detail::scan(repo_path, git_state, scratch, /*strict=*/true, vouchers, progress);
}

SourceManifest capture_sources(const std::filesystem::path& repo_path,
                               const std::filesystem::path& scratch, const SourceVouchers& vouchers,
                               ProgressCount* progress) {
  return capture_sources(repo_path, read_tracked_state(repo_path), scratch, vouchers, progress);
}

void captured_bytes(const std::filesystem::path& repo_path, const CapturedFile& entry,
                    std::string& bytes) {
  // An entry with a copy is read from that copy alone, without checking its hash.
  if (entry.source_path) {
    detail::read_file_bytes(*entry.source_path, bytes);
    return;
  }
  // Checks whatever `bytes` holds at the time of the call, so one check serves both the work-tree
  // read and the blob read; an entry without a file hash never passes.
  const auto holds_captured_bytes = [&] {
    return entry.file_hash && sha256_hex(bytes) == *entry.file_hash;
  };
  try {
    // The read is capped at MAX_SOURCE_BYTES; when the work-tree file still holds the captured
    // bytes, git is never asked.
    detail::read_regular_file(repo_path / entry.file_path, MAX_SOURCE_BYTES, bytes);
    if (holds_captured_bytes()) return;
  } catch (const OsError&) {
    // Gone or replaced since capture: the blob still holds what it had.
  }
  // Without a blob id, `bytes` keeps whatever the work-tree read left in it, and the check below
  // rejects it.
  try {
    if (entry.blob_id) bytes = git::blob_bytes(repo_path, *entry.blob_id);
  } catch (const git::GitError&) {
    // raise_from_current keeps git's error nested inside the SourceChangedError.
    raise_from_current(
        SourceChangedError("tracked sources changed since capture in " + repo_path.string()));
  }
  // Both a missing blob id and a blob whose hash differs from the captured one end in the same
  // SourceChangedError.
  if (!entry.blob_id || !holds_captured_bytes()) {
    throw SourceChangedError("tracked sources changed since capture in " + repo_path.string());
  }
}

std::string captured_bytes(const std::filesystem::path& repo_path, const CapturedFile& entry) {
  std::string bytes;
  captured_bytes(repo_path, entry, bytes);
  return bytes;
}

void copy_vouched_sources(const std::filesystem::path& repo_path, SourceManifest& manifest,
                          const std::filesystem::path& scratch) {
  int copies = 0;
  for (CapturedFile& entry : manifest.entries) {
    // Entries that already have a copy, and entries without a hash (never admitted), are skipped,
    // so a second call adds no copies for entries the first call handled.
    if (entry.source_path || !entry.file_hash) continue;
    char name[32];
    // The counter starts at 1 on each call, so the first copy is "v00000001.src", the second
    // "v00000002.src".
    std::snprintf(name, sizeof name, "v%08d.src", ++copies);
    const std::filesystem::path copy = scratch / name;
    // This runs before source_path is set, so captured_bytes reads the work tree or the blob
    // rather than the copy being written.
    detail::write_file_bytes(copy, captured_bytes(repo_path, entry));
    entry.source_path = copy;
  }
}

namespace {

// What a manifest took of one path: whether it is in scope, its hash and the
// reason it was not captured; "missing" for a removed file.
std::unordered_map<std::string, std::string> taken_by_path(const SourceManifest& manifest) {
  // Each entry's fingerprint is "<1|0>\t<hash>\t<reason>"; an in-scope file with hash h and no
  // reason gives "1\th\t". Because emplace keeps the first value, a path that is also listed as
  // missing keeps its entry's fingerprint.
  std::unordered_map<std::string, std::string> taken;
  for (const CapturedFile& entry : manifest.entries) {
    taken.emplace(entry.file_path, (entry.in_scope ? "1\t" : "0\t") + entry.file_hash.value_or("") +
                                       "\t" + entry.reason.value_or(""));
  }
  for (const std::string& path : manifest.missing_paths) taken.emplace(path, "missing");
  return taken;
}

}  // namespace

std::vector<std::string> changed_since_capture(const std::filesystem::path& repo_path,
                                               const SourceManifest& manifest) {
  return changed_since_capture(repo_path, manifest, read_tracked_state(repo_path));
}

std::vector<std::string> changed_since_capture(const std::filesystem::path& repo_path,
                                               const SourceManifest& manifest,
                                               const git::TrackedState& git_now) {
  // No scratch directory is given, so no copies are made; passing the manifest's vouchers means
  // files git still vouches for are not read again.
  const SourceManifest fresh =
      detail::scan(repo_path, git_now, std::nullopt, /*strict=*/false, vouchers_of(manifest));
  // An equal source hash means every fact is unchanged, so no per-path comparison is needed.
  if (fresh.source_hash == manifest.source_hash) return {};
  std::unordered_map<std::string, std::string> before = taken_by_path(manifest);
  const std::unordered_map<std::string, std::string> now = taken_by_path(fresh);
  std::vector<std::string> changed;
  // A path counts as changed when it is absent on either side or its fingerprint differs; erasing
  // it from `before` makes sure it is checked only once.
  auto compare = [&](const std::string& path) {
    const auto was = before.find(path);
    const auto is = now.find(path);
    if (was == before.end() || is == now.end() || was->second != is->second) {
      changed.push_back(path);
    }
    if (was != before.end()) before.erase(was);
  };
  // A file unreadable now has neither an entry nor a missing mark.
  for (const CapturedFile& entry : fresh.entries) compare(entry.file_path);
  for (const std::string& path : fresh.missing_paths) compare(path);
  // Paths still left in `before` were captured but are absent from the fresh scan. Walking the
  // manifest, not the map, reports them in git's order.
  for (const CapturedFile& entry : manifest.entries) {
    if (before.contains(entry.file_path)) changed.push_back(entry.file_path);
  }
  for (const std::string& path : manifest.missing_paths) {
    if (before.contains(path)) changed.push_back(path);
  }
  return changed;
}

}  // namespace dravik::declbase
