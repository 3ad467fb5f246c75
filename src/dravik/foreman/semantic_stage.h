// The semantic stage of an indexing run, split around the syntax build so
// both share one captured copy and one parse of each file.
//
// prepare_semantic_stage() runs before the syntax build, collect_chunks() is
// the build's on_parsed hook, finish_semantic_stage() runs after the zoekt
// stage. Every expected failure becomes one line on standard error; nothing
// here fails the run, but a pending Ctrl-C request ends embedding between
// batches with Interrupted. The state belongs to one run; collect_chunks() may run
// on several of the build's workers at once, everything else on the run's
// thread.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "dravik/config/config.h"
#include "dravik/declbase/build.h"
#include "dravik/declbase/manifest.h"
#include "dravik/foreman/embed_progress.h"
#include "dravik/semantic/layer.h"
#include "dravik/syntax/parser_pool.h"

namespace dravik::foreman {

// The state one run's halves share; `mutex` guards both members while the
// syntax build runs.
struct SemanticRunState {
  std::mutex mutex;
  semantic::PreparedChunks prepared_chunks;
  // The message of the first error the hook caught; set at most once.
  std::optional<std::string> chunk_capture_error;
};

// nullopt (after a line on standard error) when the stage cannot run; a
// failure (not a missing component) also leaves its message in `failure`
// when given. A damaged vector table is warned about and not reused; so is
// each file left out for a name that is not valid UTF-8, unless `manifest`
// shows that the capture warned about it already.
std::optional<semantic::SemanticWork> prepare_semantic_stage(
    const std::filesystem::path& repo_path, const std::string& slug, const config::Root& root,
    const std::vector<std::string>& include_prefixes, const declbase::SourceManifest* manifest,
    std::string* failure = nullptr);

// The paths the syntax build should hand to collect_chunks().
std::set<std::string> semantic_parse_paths(const semantic::SemanticWork& work);

// Chunks one file from the syntax build's bytes and tree, on the worker that
// parsed it (with that worker's pool); keeps the first error instead of
// throwing, and chunks nothing more once one was kept. Thread-safe.
void collect_chunks(SemanticRunState& state, const declbase::ParsedFile& file);

// Hears, after each slice of embedding, how far it has come and at what pace.
using EmbedPaceFn = std::function<void(const semantic::EmbedProgress&, const EmbedPace&)>;

// Embeds and rewrites the vector table (a work that holds its table leaves
// it staged); true when the summary was printed. The chunks it cuts afresh
// are added to `prepared_chunks`, so a later pass over the same files cuts
// none again. Progress is told as `tally` counts it (chunks of its ended
// passes included); `pace` may be empty; what it throws passes through. The
// progress line is rewritten in place at a terminal when
// `progress_in_place`. A failure (not a missing component) leaves its
// message in `failure` when given.
bool finish_semantic_stage(semantic::SemanticWork& work, semantic::PreparedChunks& prepared_chunks,
                           syntax::ParserPool& pool, EmbedTally& tally,
                           const EmbedPaceFn& pace = {}, bool progress_in_place = true,
                           std::string* failure = nullptr);

// Makes the table finish_semantic_stage() staged for `work` the live one;
// false after the warning line (its message in `failure` when given) when
// that fails.
bool install_semantic_table(semantic::SemanticWork& work, std::string* failure = nullptr);
// Deletes the table staged for `work`, if any; never fails.
void discard_semantic_table(semantic::SemanticWork& work);

void print_semantic_report(const semantic::SemanticIndexReport& report);

// "semantic indexing failed (index still published): " — the warning prefix.
extern const char* const SEMANTIC_FAILED_WARNING;

// The optional semantic component: is it installed, may we ask, install it.
//
// The component is the runtime plugin beside the dravik executable; the
// installer is the `dravik-extras` command that setup.sh puts next to dravik.

// True when the semantic runtime's file is absent (nothing is loaded).
bool semantic_extra_missing();
// True when standard input and then standard output are terminals.
bool at_interactive_tty();
// Runs the installer (600 s at most, output discarded); true on exit 0.
// False when it is not on PATH, cannot start, times out or fails.
bool install_semantic_extra();
// The install command a user can run by hand, as install_semantic_extra() runs it.
std::string semantic_install_command();

}  // namespace dravik::foreman
