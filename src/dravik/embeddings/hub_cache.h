// The local Hugging Face model cache, laid out as the reference tools lay it
// out (so both share one cache):
//
//   <hub>/models--<org>--<name>/refs/<branch>          the commit of a branch
//   <hub>/models--<org>--<name>/snapshots/<commit>/    the files of a commit
//   <hub>/models--<org>--<name>/.no_exist/<commit>/    files known to be absent
//
// Snapshot files may be symbolic links into blobs/; they are read through.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace dravik::embeddings {

// $HF_HUB_CACHE, else $HF_HOME/hub, else $XDG_CACHE_HOME/huggingface/hub,
// else ~/.cache/huggingface/hub.
std::filesystem::path hub_cache_dir();

// True when HF_HUB_OFFLINE holds 1 (or "true", "yes", "on"): nothing may be
// downloaded.
bool hub_offline();

// "models--<org>--<name>" for the model name "<org>/<name>" (or "<name>").
// Throws ValueError for a name that is not a plain repository id: it becomes
// a path component.
std::string repo_folder_name(const std::string& model_name);

// Throws ValueError for a revision that is not a plain branch, tag or commit
// name (it becomes a path component too).
void check_revision(const std::string& revision);

// The snapshot folder of `revision` in `repo_dir`: through refs/<revision>
// when that names a commit, else snapshots/<revision> itself. nullopt when
// the cache holds no such folder.
std::optional<std::filesystem::path> find_snapshot(const std::filesystem::path& repo_dir,
                                                   const std::string& revision);

}  // namespace dravik::embeddings
