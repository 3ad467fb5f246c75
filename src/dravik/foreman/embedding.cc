#include "dravik/foreman/embedding.h"

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <string_view>
#include <unordered_map>

#include "dravik/base/interrupt.h"
#include "dravik/git/short_sha.h"
#include "dravik/jobs/build_lock.h"
#include "dravik/jobs/semantic_progress.h"
#include "dravik/keeper/publication.h"
#include "dravik/registry/registry.h"

namespace dravik::foreman {
namespace {

namespace fs = std::filesystem;

// Thrown from the embedding's progress callback when a newer snapshot went
// live: the embedding then prepares for that one. Not an error.
struct NewerSnapshot {};

// The test hook DRAVIK_TEST_STOP_AT_CHUNKS=<n>: a run stops itself (SIGSTOP)
// once, as soon as its embedding has done at least n chunks (and kept them),
// so that a test can look at what readers see meanwhile, publish another
// snapshot, or kill the run.
void stop_at_chunks_when_testing(std::int64_t done) {
  static bool stopped = false;
  const char* setting = std::getenv("DRAVIK_TEST_STOP_AT_CHUNKS");
  if (stopped || setting == nullptr || done < std::atoll(setting)) return;
  stopped = true;
  ::raise(SIGSTOP);
}

// The file name of the live snapshot; empty when none can be read.
std::string live_snapshot(const Embedding& embedding) {
  try {
    const auto live = keeper::live_snapshot_path(embedding.slug, embedding.root);
    return live ? live->filename().string() : std::string();
  } catch (const std::exception&) {
    return {};
  }
}

// The embedding lock, or nullopt when another run holds it.
std::optional<jobs::BuildLock> try_embed_lock(const Embedding& embedding) {
  return jobs::lock_unless_held([&] { return jobs::embed_lock(embedding.slug, embedding.root); });
}

// Keeps of the chunks cut for an earlier snapshot those of the files `work`
// still embeds with the same bytes, so following a newer snapshot cuts only
// the files that changed. A file that gave no chunks is cut again (nothing
// tells which bytes gave none; it costs little).
void keep_chunks_of_unchanged_inputs(semantic::PreparedChunks& prepared,
                                     const semantic::SemanticWork& work) {
  std::unordered_map<std::string_view, std::string_view> hash_by_path;
  for (const semantic::SemanticInput& input : work.inputs) {
    hash_by_path.emplace(input.file_path, input.file_hash);
  }
  std::erase_if(prepared, [&](const auto& entry) {
    const auto& [path, chunks] = entry;
    auto input = hash_by_path.find(path);
    return input == hash_by_path.end() || chunks.empty() ||
           chunks.front().file_hash != input->second;
  });
}

// What the work of an earlier snapshot leaves to `next`: its partial-table
// schedule, the vectors it holds (those it embedded and those it took from
// the table or the cache) and the contents the cache did not hold, so that
// `next` looks up in the vector cache only what no pass has seen. Under
// another encoder, only the schedule.
void carry_over(semantic::SemanticWork& earlier, semantic::SemanticWork& next) {
  next.partial_schedule = earlier.partial_schedule;
  if (earlier.identity != next.identity) return;
  next.vector_by_hash.merge(earlier.vector_by_hash);
  next.not_in_cache.merge(earlier.not_in_cache);
}

// How many of the prepared work's inputs have no chunks cut yet.
std::size_t inputs_to_cut(const Embedding& embedding) {
  return std::count_if(embedding.work->inputs.begin(), embedding.work->inputs.end(),
                       [&](const semantic::SemanticInput& input) {
                         return !embedding.chunks.prepared_chunks.contains(input.file_path);
                       });
}

// Prepares `embedding` afresh for the live snapshot `snapshot`, from the
// work tree, with the include prefixes the registry now holds. False (after
// the warning) when the stage cannot run.
bool prepare_for(Embedding& embedding, const std::string& snapshot) {
  std::vector<std::string> include = embedding.include_prefixes;
  try {
    registry::Registry registry(config::registry_db(embedding.root));
    if (auto row = registry.get(embedding.slug)) include = row->semantic_include;
  } catch (const std::exception&) {
  }
  embedding.snapshot = snapshot;
  embedding.include_prefixes = include;
  std::optional<semantic::SemanticWork> previous = std::move(embedding.work);
  std::string failure;
  embedding.work = prepare_semantic_stage(embedding.repo_path, embedding.slug, embedding.root,
                                          include, nullptr, &failure);
  std::lock_guard lock(embedding.chunks.mutex);
  embedding.chunks.chunk_capture_error.reset();
  if (!embedding.work) {
    embedding.chunks.prepared_chunks.clear();
    if (!failure.empty()) jobs::record_semantic_failure(embedding.slug, embedding.root, failure);
    return false;
  }
  keep_chunks_of_unchanged_inputs(embedding.chunks.prepared_chunks, *embedding.work);
  embedding.work->commit = embedding.commit();
  if (previous) carry_over(*previous, *embedding.work);
  return true;
}

// One pass: embeds `embedding.work` and installs its table. True when the
// table was installed; throws NewerSnapshot when a newer snapshot went live
// first.
bool embed_once(Embedding& embedding, EmbedProgressRecorder& recorder, const EmbedOptions& options,
                EmbedTally& tally) {
  semantic::SemanticWork& work = *embedding.work;
  std::string failure;
  if (embedding.chunks.chunk_capture_error) {
    failure = *embedding.chunks.chunk_capture_error;
    std::cerr << SEMANTIC_FAILED_WARNING << failure << "\n";
  } else {
    recorder.retarget(embedding.commit());
    tally.next_pass();
    const bool done = finish_semantic_stage(
        work, embedding.chunks.prepared_chunks, embedding.pool, tally,
        [&](const semantic::EmbedProgress& progress, const EmbedPace& pace) {
          recorder.record(progress, pace);
          stop_at_chunks_when_testing(tally.total());
          if (live_snapshot(embedding) != embedding.snapshot) throw NewerSnapshot{};
        },
        options.progress_in_place, &failure);
    if (done && install_semantic_table(work, &failure)) {
      jobs::clear_semantic_failure(embedding.slug, embedding.root);
      try {
        registry::Registry(config::registry_db(embedding.root))
            .mark_semantic_indexed(embedding.slug);
      } catch (const std::exception& e) {
        std::cerr << "warning: " << embedding.slug
                  << ": cannot record the semantic table in the registry: " << e.what() << "\n";
      }
      return true;
    }
  }
  if (!failure.empty()) jobs::record_semantic_failure(embedding.slug, embedding.root, failure);
  return false;
}

void say_interrupted(const Embedding& embedding, std::int64_t kept) {
  std::cerr << "note: interrupted — the snapshot of " << git::short_sha(embedding.commit())
            << " stays live (text and symbol answers serve it); the " << kept
            << " chunks embedded so far are kept for the next run — dravik index "
            << embedding.repo_path.string() << " embeds the rest\n";
}

}  // namespace

std::string Embedding::commit() const { return keeper::snapshot_commit(snapshot); }

void Embedding::follow_republished(const std::optional<std::string>& republished) {
  if (republished && !snapshot.empty() && keeper::snapshot_commit(*republished) == commit()) {
    snapshot = *republished;
  }
}

Embedding::~Embedding() {
  if (work) discard_semantic_table(*work);
  std::error_code ignored;
  if (scratch) config::remove_scratch_dir(*scratch, ignored);
}

bool embed_newest(Embedding& embedding, const EmbedOptions& options) {
  if (!embedding.work && !embedding.prepare_on_lock) return false;
  std::optional<jobs::BuildLock> lock = try_embed_lock(embedding);
  if (!lock) {
    const jobs::LockProbe holder = jobs::embed_lock_state(embedding.slug, embedding.root);
    std::cerr << "note: " << embedding.slug << ": an embedding already under way";
    if (holder.pid) std::cerr << " (pid " << *holder.pid << ")";
    std::cerr << " takes up the snapshot of " << git::short_sha(embedding.commit())
              << " — text and symbol answers serve it now; dravik status " << embedding.slug
              << " shows the embedding's progress\n";
    return false;
  }
  jobs::sweep_semantic_progress_temporaries(embedding.slug, embedding.root);
  if (!embedding.work) {
    const std::string live = live_snapshot(embedding);
    if (live.empty() || !prepare_for(embedding, live)) return false;
  }
  EmbedProgressRecorder recorder(embedding.slug, embedding.commit(), embedding.root);
  EmbedTally tally;
  bool installed = false;
  try {
    for (;;) {
      try {
        installed = embed_once(embedding, recorder, options, tally);
      } catch (const NewerSnapshot&) {
        installed = false;
      }
      // The snapshot this pass was for may have been superseded meanwhile.
      std::string live = live_snapshot(embedding);
      if (live.empty() || live == embedding.snapshot) {
        if (!installed) return false;
        lock.reset();
        recorder.stop();
        // A run that published while the lock was held left its snapshot
        // to this one.
        live = live_snapshot(embedding);
        if (live.empty() || live == embedding.snapshot) return true;
        if (auto again = try_embed_lock(embedding)) {
          lock.emplace(std::move(*again));
        } else {
          return true;  // another run took the newer one up
        }
        installed = false;
      }
      std::cerr << "semantic: the snapshot of " << git::short_sha(keeper::snapshot_commit(live))
                << " went live meanwhile — the embedding follows it, keeping the " << tally.total()
                << " chunks embedded so far\n";
      discard_semantic_table(*embedding.work);
      if (!prepare_for(embedding, live)) return false;
      std::cerr << "semantic: " << inputs_to_cut(embedding) << " of the "
                << embedding.work->inputs.size()
                << " files it embeds are new or changed — only those are chunked again\n";
    }
  } catch (const Interrupted&) {
    say_interrupted(embedding, tally.total());
    throw;
  }
}

bool run_semantic_stage(const fs::path& repo_path, const std::string& slug,
                        const config::Root& root,
                        const std::vector<std::string>& include_prefixes) {
  Embedding embedding(repo_path, slug, root);
  embedding.include_prefixes = include_prefixes;
  const std::string live = live_snapshot(embedding);
  if (live.empty() || !prepare_for(embedding, live)) return false;
  return embed_newest(embedding);
}

}  // namespace dravik::foreman
