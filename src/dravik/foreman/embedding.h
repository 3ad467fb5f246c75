// The embedding of a repository's chunks once its snapshot is live, apart
// from the build lock, so that the next run publishes its snapshot in its
// usual seconds whatever the embedding is doing.
//
// One run embeds a repository at a time: the one holding its embedding lock
// (jobs::embed_lock). A run that has published takes the lock and embeds for
// its snapshot; when another run holds it, it leaves its snapshot to that
// one, says so, and returns. The holder looks between slices of embedding
// whether a newer snapshot went live; if one did, it prepares afresh for the
// newest (from the work tree) and goes on: the chunks it cut for files whose
// bytes did not change are kept, and so are the vectors it holds (the vector
// cache is asked only for what no pass has seen), so only changed files are
// cut again and nothing is embedded twice. Partial tables keep the
// embedding's schedule. Its progress counts on across snapshots, and its pace is
// the one achieved since it started. It installs
// the table of the snapshot it finished, marks the registry, and looks for a
// newer snapshot once more before and once after it lets go of the lock, so
// a snapshot published while it held the lock is never left behind.
//
// The holder writes the progress record (jobs/semantic_progress.h) and, on
// failure, the semantic failure record, which a success clears. Every
// expected failure is one warning line; a Ctrl-C (Interrupted) ends the
// embedding at the next slice after saying what is live and what was kept.
//
// An Embedding belongs to one thread at a time; embed_newest() may run on
// any thread (watch runs it beside its next runs).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "dravik/config/config.h"
#include "dravik/foreman/semantic_stage.h"
#include "dravik/semantic/layer.h"
#include "dravik/syntax/parser_pool.h"

namespace dravik::foreman {

// What a run that published leaves to embed.
struct Embedding {
  Embedding(std::filesystem::path repo_path, std::string slug, config::Root root)
      : repo_path(std::move(repo_path)), slug(std::move(slug)), root(std::move(root)) {}
  // Removes the scratch directory, if any.
  ~Embedding();
  Embedding(const Embedding&) = delete;
  Embedding& operator=(const Embedding&) = delete;

  const std::filesystem::path repo_path;
  const std::string slug;
  const config::Root root;
  // The snapshot `work` is for: its file name in the snapshot directory.
  std::string snapshot;
  // The commit `snapshot` holds. REQUIRES: `snapshot` is set.
  std::string commit() const;
  // Takes `republished` as its snapshot when it holds the same commit: the
  // snapshot published again once its SCIP data followed (scip_follow.h),
  // whose chunks are the same, so the embedding goes on for it.
  void follow_republished(const std::optional<std::string>& republished);
  std::vector<std::string> include_prefixes;
  // Nothing to embed without one, unless `prepare_on_lock`.
  std::optional<semantic::SemanticWork> work;
  // The run prepared nothing because another run was embedding: once the
  // lock is taken (that run ended meanwhile), prepare for the live snapshot.
  bool prepare_on_lock = false;
  // What the run's syntax build chunked for `work`, and what later passes
  // cut, by path (each chunk carries its file's hash).
  SemanticRunState chunks;
  syntax::ParserPool pool;
  // The run's capture, which `work` reads from.
  std::optional<std::filesystem::path> scratch;
};

struct EmbedOptions {
  // Rewrite the progress line in place when standard error is a terminal;
  // a line every 30 s otherwise.
  bool progress_in_place = true;
};

// Embeds for the newest snapshot of `embedding`'s repository, as above.
// True when this call installed a table and left no newer snapshot to
// itself. Throws Interrupted (after a line saying what is live and kept).
bool embed_newest(Embedding& embedding, const EmbedOptions& options = {});

// Both halves of the semantic stage for the live snapshot of `slug`, outside
// an indexing run (reading the work tree at `repo_path`), then as
// embed_newest(); false when nothing is published or the stage cannot run.
bool run_semantic_stage(const std::filesystem::path& repo_path, const std::string& slug,
                        const config::Root& root, const std::vector<std::string>& include_prefixes);

}  // namespace dravik::foreman
