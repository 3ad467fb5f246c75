// A repository's zoekt shards in the shared shard directory config::zoekt_dir().
//
// zoekt-git-index names a repository after the last component of the path it
// is given (without a final ".git"), and that name wins over the zoekt.name
// git setting; the build therefore gives it a path named after the slug
// (zoekt_input, zoekt/input.h) and writes nothing into the repository.
// Shards are named "<prefix>_v<format>.<number>.zoekt", where the prefix is
// the repository name escaped as a URL query component (and, beyond 200
// characters, cut to 200 followed by 8 hex digits of its SHA-1); a delta
// build gives the older
// shards a "<shard>.meta" companion that overrides their repository metadata
// (the new commit, the files it replaced); a killed build strands
// "<prefix>_v<format>.<number>.zoekt<...>.tmp" files.
// Matching takes the prefix literally and requires the "_v<digits>.<digits>"
// part, so neither glob characters in a slug nor a slug that prefixes another
// ("api" and "api_v2" or "api-gateway") reach another repository's files.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "dravik/config/config.h"
#include "dravik/foreman/language.h"

namespace dravik::foreman {

namespace fs = std::filesystem;

// Earlier releases wrote zoekt.name <slug> into the repository's own git
// configuration; removes that setting when it still holds `slug` (a name the
// user set stays). Best effort, as git::unset_config_if.
void unpin_zoekt_repo_name(const fs::path& repo_path, const std::string& slug);

// The build's arguments; `delta` asks zoekt to stack the commit's changes on
// the shards already in `zoekt_dir` (it builds them whole when it cannot).
Command zoekt_index_cmd(const fs::path& zoekt_dir, const fs::path& repo_path, bool delta = false);

// The N of the first "attempting to index N total files" in `output`.
std::optional<long long> parse_indexed_file_count(const std::string& output);
// Prints a warning on standard error when zoekt indexed fewer files than
// expected (`indexed`: parse_indexed_file_count of its output); nullopt
// (zoekt printed no count) warns of nothing.
void warn_on_indexed_shortfall(const std::string& slug, long long expected,
                               std::optional<long long> indexed);

struct ZoektStage {
  size_t tracked = 0;    // the number of tracked blobs
  bool rebuilt = false;  // false: the live shards stay, nothing is staged
  bool delta = false;    // the staged set stacks a delta on the live shards
  // Why the shards of the commit could not be built, in one line: the live
  // shards stay (rebuilt is false) and the run is degraded.
  std::optional<std::string> failure{};
};

// The zoekt stage of an indexing run at `commit`: when the slug's live
// shards already hold `commit` as this build would write it (zoekt/reuse.h),
// keeps them and repeats the coverage warning of the build that wrote them
// (a record of an earlier release, which lacks the files the shards hold
// without their text, is written anew with them);
// otherwise builds the slug's shards from `repo_path` (given as zoekt_input
// made in <scratch>/zoekt, with TMPDIR <scratch>/zoekt/tmp so that what zoekt
// and its ctags leave goes with the scratch) into the slug's staging
// directory, where search does not see them until install_staged_shards():
// a delta on links to the live shards when they are recorded and their
// deltas are still few and small (zoekt/delta.h; a delta zoekt fails is
// built whole after a warning), else a full build that warns when zoekt
// indexed fewer files than git tracks. Either way it removes a zoekt.name
// pin of earlier releases and sweeps the slug's stranded temporary shards.
// A build that cannot be had degrades the stage instead of failing it: when
// zoekt-git-index is missing or fails, or indexed another commit than
// `commit` (HEAD moved during the run), the staging is discarded and the
// result says why in `failure`. Failures of git and of the file system
// throw. REQUIRES: the caller holds the slug's build lock and owns
// `scratch`, which has no "zoekt" entry yet. The files git tracks are
// counted from `stage_listing` (the capture's "ls-files --stage -z") when
// given, else git is asked.
ZoektStage build_zoekt_shards(const fs::path& repo_path, const std::string& slug,
                              const std::string& commit, const config::Root& root,
                              const fs::path& scratch, std::string_view stage_listing = {});

// Deletes the slug's stranded temporary shards; deletion errors are skipped.
std::vector<fs::path> sweep_zoekt_tmp_orphans(const std::string& slug,
                                              const config::Root& root = std::nullopt);
// A run builds the slug's shards apart, where search does not see them, and
// moves them into the shared directory only when it publishes, so search
// never runs ahead of the published snapshot. The staging directory lies
// under the data root (so the move is a rename on one file system).
// REQUIRES for the three: the caller holds the slug's build lock.
//
// Empties (and creates) the slug's staging directory and returns it.
fs::path prepare_shard_staging(const std::string& slug, const config::Root& root = std::nullopt);
// Moves the shards staged for the slug into the shared directory, replacing
// the slug's shards there (shards the new build no longer has are deleted,
// and so is every ".meta" companion the staged set does not have), records
// them (zoekt/reuse.h) and removes the staging directory. The companions go
// first, so a delta hides the files it replaces before its own shard shows
// their new content. File-system errors propagate.
void install_staged_shards(const std::string& slug, const config::Root& root = std::nullopt);
// Removes the slug's staging directory; never fails.
void discard_shard_staging(const std::string& slug, const config::Root& root = std::nullopt);

// Deletes the slug's shard record, then the slug's shards in path order
// (only these are returned) with their ".meta" companions; a missing file
// counts as deleted, other errors propagate.
std::vector<fs::path> remove_zoekt_shards(const std::string& slug,
                                          const config::Root& root = std::nullopt);

namespace detail {
// The file-name prefix of the shards of the repository named `name`.
std::string shard_prefix(const std::string& name);
bool is_shard_of(const std::string& file_name, const std::string& slug);
bool is_tmp_shard_of(const std::string& file_name, const std::string& slug);
}  // namespace detail

}  // namespace dravik::foreman
