#include "dravik/foreman/capture_notes.h"

#include <iostream>

#include "dravik/foreman/work_tree.h"

namespace dravik::foreman {
namespace {

// Tells the source files outside a sparse checkout that the clone has no
// blob of; the others outside it are indexed from git's objects.
void note_absent_blobs(const std::string& slug, const declbase::SourceManifest& manifest) {
  const std::vector<std::string>& absent = manifest.absent_blob_paths;
  if (absent.empty()) return;
  std::cerr << "note: " << slug << ": "
            << tracked_files(absent.size(), "outside the sparse checkout has",
                             "outside the sparse checkout have")
            << " no blob in this partial clone (" << named_paths(absent)
            << ") — left out of the declarations and SCIP; git fetches a file's blob when it is "
               "checked out (git sparse-checkout add <its directory>), and the next run indexes "
               "it\n";
}

// Tells the tracked files in conflict, which the snapshot holds as the work
// tree does.
void note_unmerged_files(const std::string& slug, const declbase::SourceManifest& manifest) {
  const std::vector<std::string>& unmerged = manifest.unmerged_paths;
  if (unmerged.empty()) return;
  std::cerr << "note: " << slug << ": "
            << tracked_files(unmerged.size(), "is in conflict", "are in conflict") << " ("
            << named_paths(unmerged) << ") — indexed as the work tree holds "
            << (unmerged.size() == 1 ? "it" : "them")
            << ", conflict markers and all (declarations read past them; text search shows "
               "HEAD); the run after the conflict is resolved indexes the result\n";
}

// Tells the tracked paths that hold no regular file (a FIFO, a device, a
// directory): the run never opens them and indexes the rest.
void note_not_regular_files(const std::string& slug, const declbase::SourceManifest& manifest) {
  std::vector<std::string> named;
  for (const declbase::CapturedFile& entry : manifest.entries) {
    if (entry.reason && entry.reason->starts_with(declbase::NOT_REGULAR_REASON)) {
      // "<path> is a FIFO", from "not a regular file: a FIFO"
      named.push_back(entry.file_path + " is" +
                      entry.reason->substr(declbase::NOT_REGULAR_REASON.size() + 1));
    }
  }
  if (named.empty()) return;
  std::cerr << "note: " << slug << ": "
            << tracked_files(named.size(), "is not a regular file", "are not regular files") << " ("
            << named_paths(named)
            << ") — left out of the declarations, SCIP and semantic chunks; the next run "
               "indexes "
            << (named.size() == 1 ? "a regular file" : "regular files") << " put back there\n";
}

}  // namespace

void note_unusual_captures(const std::string& slug, const declbase::SourceManifest& manifest) {
  note_unmerged_files(slug, manifest);
  note_absent_blobs(slug, manifest);
  note_not_regular_files(slug, manifest);
}

}  // namespace dravik::foreman
