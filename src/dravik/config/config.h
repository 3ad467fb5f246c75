// Where dravik keeps its data, and how repository names become slugs.
//
// Every persistent path under the data root is joined here and nowhere else;
// what lies inside a snapshot directory or a vector table belongs to their
// owners (keeper, the semantic store). The data root is $DRAVIK_HOME when
// set, else ${XDG_DATA_HOME:-$HOME/.local/share}/dravik. Functions taking
// `root` use it instead of the default root when given. Nothing here creates
// directories except make_scratch_dir(). All functions except pin_data_root() are
// thread-safe.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace dravik::config {

namespace fs = std::filesystem;
using Root = std::optional<fs::path>;

// Project and branch coordinates written into snapshot metadata; every
// repository is published under them.
inline constexpr std::string_view PROJECT = "local";
inline constexpr std::string_view BRANCH = "main";

// Directory names that never hold indexable sources, tested by exact
// membership of a path component.
const std::unordered_set<std::string>& IGNORED_DIRS();

fs::path data_dir(const Root& root = std::nullopt);

// Makes a relative $DRAVIK_HOME or $XDG_DATA_HOME absolute, against the
// current directory, in this process's environment, so the data root stays
// the same for every child, whatever its working directory. Called once at
// program start, before any thread exists (not thread-safe). Throws OsError
// when the current directory cannot be read.
void pin_data_root();

// <data>/registry.db: the repository rows and the package graph.
fs::path registry_db(const Root& root = std::nullopt);

// <data>/scip: the published-snapshot store of every repository.
fs::path snapshot_store_dir(const Root& root = std::nullopt);
// <store_root>/scip/<project>/<repo>/<branch>: the published snapshots of
// one set of coordinates under any store root; touches no file.
fs::path snapshot_dir(const fs::path& store_root, std::string_view project, std::string_view repo,
                      std::string_view branch);
// <data>/scip/<PROJECT>/<slug>/<BRANCH>: the repository's published snapshots.
fs::path index_dir(std::string_view slug, const Root& root = std::nullopt);
// <index_dir>/source-vouchers: what lets the next capture skip the files git
// vouches for (declbase/source_vouchers.h).
fs::path source_vouchers_file(std::string_view slug, const Root& root = std::nullopt);

// <data>/.zoekt: the zoekt shards of every repository.
fs::path zoekt_dir(const Root& root = std::nullopt);
// <data>/.zoekt-staging/<slug>: where a run builds the repository's shards
// before publication moves them into zoekt_dir(), out of the search's sight.
fs::path zoekt_staging_dir(std::string_view slug, const Root& root = std::nullopt);

// <data>/jobs, and in it the job files of a repository: build lock, launch
// record and index log.
fs::path jobs_dir(const Root& root = std::nullopt);
fs::path index_lockfile(std::string_view slug, const Root& root = std::nullopt);
// <data>/jobs/paths/<key>.lock: the lock of one working tree, whatever slug
// it is indexed under; `key` names the tree (a digest of its resolved path).
fs::path path_lockfile(std::string_view key, const Root& root = std::nullopt);
fs::path index_launchfile(std::string_view slug, const Root& root = std::nullopt);
fs::path index_log(std::string_view slug, const Root& root = std::nullopt);
// <data>/jobs/<slug>.embed.lock: the lock of the one run that embeds the
// repository's chunks (jobs/build_lock.h).
fs::path embed_lockfile(std::string_view slug, const Root& root = std::nullopt);
// <data>/jobs/<slug>.scip.lock: the lock of the one run that brings the SCIP
// data of the repository's live snapshot (jobs/build_lock.h).
fs::path scip_lockfile(std::string_view slug, const Root& root = std::nullopt);
// <data>/jobs/<slug>.scip-publish.lock: held while that run publishes
// (jobs/build_lock.h).
fs::path scip_publish_lockfile(std::string_view slug, const Root& root = std::nullopt);
// <data>/jobs/<slug>.semantic.json: how far the run that embeds the
// repository's chunks has come (jobs/semantic_progress.h).
fs::path semantic_progress_file(std::string_view slug, const Root& root = std::nullopt);
// <data>/jobs/<slug>.semantic-failure.json: why the last semantic run of
// the repository failed, until one succeeds (jobs/semantic_progress.h).
fs::path semantic_failure_file(std::string_view slug, const Root& root = std::nullopt);

fs::path swift_cache_dir(std::string_view slug);
// A directory that may hold an executable named "bash" for scip-java.
fs::path shim_dir();
// Vector tables: one "<slug>.lance" entry per repository.
fs::path lancedb_dir(const Root& root = std::nullopt);
fs::path lancedb_table(std::string_view slug, const Root& root = std::nullopt);
// <data>/lancedb/<slug>.vectors.db: every vector the repository's runs
// computed, kept by content so that an interrupted run's work is reused.
fs::path vector_cache(std::string_view slug, const Root& root = std::nullopt);

// A new directory only this user can enter, "dravik-<purpose>-<pid>-XXXXXX"
// in the system's temporary directory (never under the data root): an
// indexing run's private scratch space. The caller removes it. Throws OsError.
fs::path make_scratch_dir(std::string_view purpose);

// Removes `dir` and everything beneath it, as std::filesystem::remove_all
// does (symbolic links are removed, never followed; a missing `dir` is no
// error), but unlinks the files from several threads at once: a run's
// scratch holds a copy of every source file, and on a file system that
// discards freed blocks as it goes each unlink waits for the device.
// Throws std::filesystem::filesystem_error, or sets `ec`, for what cannot
// be removed.
void remove_scratch_dir(const fs::path& dir);
void remove_scratch_dir(const fs::path& dir, std::error_code& ec);

// Removes the scratch directories of `purpose` that a process which no
// longer runs left behind (it was killed); returns their paths. Never fails.
std::vector<fs::path> sweep_stale_scratch_dirs(std::string_view purpose);

// The longest slug, in bytes: slugs name files ("<slug>.lock", zoekt shards
// "<slug>_v16.00000.zoekt.<random>.tmp"), which must stay within the file
// system's limit on a name.
inline constexpr size_t MAX_SLUG_BYTES = 100;

// Normalises a directory name into a slug: lower-case ASCII letters, digits,
// ".", "_" and "-" (every other character becomes "-"), without a leading "."
// or "-". Idempotent. Throws ValueError for a name that leaves nothing usable
// (empty, ".", "..") and for a slug longer than MAX_SLUG_BYTES.
std::string repo_slug(std::string_view name);

// The dashboard's default port: $DRAVIK_DASHBOARD_PORT or 6080.
// Throws ValueError naming the variable when it is not an integer.
int dashboard_port();

}  // namespace dravik::config
