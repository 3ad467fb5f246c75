/*
 * Runs the optional semantic stage of a run through the loaded semantic layer.
 * prepare_semantic_stage gets the work and reports what it skips, collect_chunks fills a shared
 * chunk map per parsed file, finish_semantic_stage has the layer embed with progress and interrupt
 * checks, and install_semantic_table installs the staged table or removes it. Each failure prints
 * the shared warning, is copied into the optional `failure` string, and shows up as false or
 * nullopt.
 */
#include "dravik/foreman/semantic_stage.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>

#include "dravik/base/interrupt.h"
#include "dravik/base/process.h"
#include "dravik/base/text.h"
#include "dravik/chunker/chunk_file.h"
#include "dravik/declbase/capture.h"
#include "dravik/embeddings/extra_missing.h"
#include "dravik/foreman/embed_progress.h"
#include "dravik/semantic/layer.h"
#include "dravik/semantic/table_summary.h"

namespace dravik::foreman {

// Every failure path uses this prefix, so the user sees that the index was published whichever
// step failed.
const char* const SEMANTIC_FAILED_WARNING =
    "warning: semantic indexing failed (index still published): ";

std::optional<semantic::SemanticWork> prepare_semantic_stage(
    const std::filesystem::path& repo_path, const std::string& slug, const config::Root& root,
    const std::vector<std::string>& include_prefixes, const declbase::SourceManifest* manifest,
    std::string* failure) {
  semantic::SemanticLayer* layer = semantic::load_semantic_layer();
  if (layer == nullptr) {
    // A null layer has two causes: a missing runtime, which prints the install command, or any
    // other load problem, which the layer describes.
    if (semantic::runtime_missing()) {
      std::cerr << "semantic indexing skipped — the semantic component is not installed; install "
                   "it with: "
                << semantic_install_command() << "\n";
    } else {
      std::cerr << "semantic indexing skipped — " << semantic::semantic_layer_problem() << "\n";
    }
    return std::nullopt;
  }
  std::optional<semantic::SemanticWork> work;
  try {
    // An exception here leaves `work` empty and the stage is skipped.
    work = layer->prepare_semantic(repo_path, slug, root, include_prefixes, manifest);
  } catch (const std::exception& e) {
    std::cerr << SEMANTIC_FAILED_WARNING << e.what() << "\n";
    if (failure) *failure = e.what();
    return std::nullopt;
  }
  // Undecodable paths are warned here unless the manifest lists them. With no manifest, every one
  // is warned.
  for (const std::string& path : work->undecodable_paths) {
    // The capture already warned about the tracked ones.
    if (!manifest ||
        std::find(manifest->undecodable_paths.begin(), manifest->undecodable_paths.end(), path) ==
            manifest->undecodable_paths.end()) {
      std::cerr << declbase::undecodable_name_warning(path);
    }
  }
  if (work->damaged_table) {
    std::cerr << "warning: " << *work->damaged_table
              << " — it is not reused; this run embeds every file afresh\n";
  }
  return work;
}

// With no layer, the result is empty and no extra files are parsed for the semantic stage.
std::set<std::string> semantic_parse_paths(const semantic::SemanticWork& work) {
  semantic::SemanticLayer* layer = semantic::load_semantic_layer();
  return layer ? layer->semantic_parse_paths(work) : std::set<std::string>{};
}

void collect_chunks(SemanticRunState& state, const declbase::ParsedFile& file) {
  {
    // Once one file has failed, later files are not chunked. The mutex is held only around the
    // shared fields, so chunking itself runs unlocked.
    std::lock_guard lock(state.mutex);
    if (state.chunk_capture_error) return;
  }
  try {
    std::string text = text::decode_utf8_replace(file.data);
    chunker::ChunkFileOptions options;
    options.tree = &file.tree;
    options.tree_bytes = file.data;
    options.pool = &file.pool;
    std::vector<chunker::Chunk> chunks =
        chunker::chunk_file(file.captured.file_path, text, file.captured.file_hash.value_or(""),
                            file.language, options);
    std::lock_guard lock(state.mutex);
    // Chunking the same path again replaces its earlier chunks.
    state.prepared_chunks[file.captured.file_path] = std::move(chunks);
  } catch (const std::exception& e) {
    std::lock_guard lock(state.mutex);
    // Only the first error is kept; later ones are dropped.
    if (!state.chunk_capture_error) state.chunk_capture_error = e.what();
  }
}

bool finish_semantic_stage(semantic::SemanticWork& work, semantic::PreparedChunks& prepared_chunks,
                           syntax::ParserPool& pool, EmbedTally& tally, const EmbedPaceFn& pace,
                           bool progress_in_place, std::string* failure) {
  semantic::SemanticLayer* layer = semantic::load_semantic_layer();
  for (const auto& input : work.inputs) {
    auto found = prepared_chunks.find(input.file_path);
    if (found == prepared_chunks.end()) continue;
    for (const auto& chunk : found->second) {
      if (chunk.file_hash != input.file_hash) {
        std::cerr << "debug: semantic: discarding prepared chunks for " << input.file_path
                  << " — file hash changed between syntax capture and semantic finish; "
                     "re-chunking from source\n";
        break;
      }
    }
  }
  try {
    // A missing layer is reported as skipped, not as a failure, so `failure` is left untouched on
    // that path.
    if (layer == nullptr) throw embeddings::SemanticExtraMissingError(embeddings::INSTALL_HINT);
    semantic::SemanticIndexReport report;
    {
      // The line redraws in place only when the caller asks and stderr is a terminal. Its scope
      // ends before the report is printed.
      EmbedProgressLine progress(std::cerr, progress_in_place && ::isatty(STDERR_FILENO), {},
                                 &tally);
      report = layer->finish_semantic(work, prepared_chunks, pool, [&](const auto& in_pass) {
        // What is done is kept (in the vector cache) and told before a
        // pending Ctrl-C ends the embedding.
        const semantic::EmbedProgress done = tally.overall(in_pass);
        const EmbedPace measured = progress.update(done);
        // `pace` is optional and receives the same totals the progress line shows.
        if (pace) pace(done, measured);
        throw_if_interrupted();
      });
    }
    print_semantic_report(report);
    return true;
  } catch (const embeddings::SemanticExtraMissingError& e) {
    std::cerr << "semantic indexing skipped — " << e.what() << "\n";
  } catch (const std::exception& e) {
    std::cerr << SEMANTIC_FAILED_WARNING << e.what() << "\n";
    if (failure) *failure = e.what();
  }
  return false;
}

// On any failure the staged table is removed, so a half-installed table is never left staged.
bool install_semantic_table(semantic::SemanticWork& work, std::string* failure) {
  try {
    semantic::SemanticLayer* layer = semantic::load_semantic_layer();
    if (layer == nullptr) throw embeddings::SemanticExtraMissingError(embeddings::INSTALL_HINT);
    layer->install_semantic_table(work);
    return true;
  } catch (const std::exception& e) {
    std::cerr << SEMANTIC_FAILED_WARNING << e.what() << "\n";
    if (failure) *failure = e.what();
    discard_semantic_table(work);
    return false;
  }
}

// Resetting `staged_table` makes a second call return at once. An empty path is reset without
// being removed.
void discard_semantic_table(semantic::SemanticWork& work) {
  if (!work.staged_table) return;
  std::error_code ignored;
  if (!work.staged_table->empty()) std::filesystem::remove_all(*work.staged_table, ignored);
  work.staged_table.reset();
}

void print_semantic_report(const semantic::SemanticIndexReport& report) {
  std::cerr << "semantic: " << report.rows << " chunks from " << report.files << " files\n";
  for (const auto& skipped : report.skipped) {
    std::cerr << "semantic: skipped " << skipped.file_path << " (" << skipped.reason << ")\n";
  }
  // Either count prints the line, e.g. embedded 0 and cached 5 prints "embedded 0 new chunks, took
  // 5 from vectors an earlier run computed".
  if (report.embedded > 0 || report.cached > 0) {
    std::cerr << "semantic: embedded " << report.embedded << " new chunks";
    if (report.cached > 0) {
      std::cerr << ", took " << report.cached << " from vectors an earlier run computed";
    }
    std::cerr << "\n";
  }
  for (const std::string& repair : report.cache_repairs) std::cerr << "warning: " << repair << "\n";
  if (report.token_stats) {
    std::cerr << "semantic: chunk tokens p50=" << report.token_stats->p50
              << " p90=" << report.token_stats->p90 << " max=" << report.token_stats->max << "\n";
  }
  // An empty prefix warning counts as none.
  if (report.prefix_warning && !report.prefix_warning->empty()) {
    std::cerr << "warning: " << *report.prefix_warning << "\n";
  }
  // The truncation note is printed on every report, even when nothing was truncated.
  std::cerr << "semantic: " << semantic::truncation_note(report.truncated, report.rows) << "\n";
}

namespace {

namespace fs = std::filesystem;

constexpr const char* INSTALLER = "dravik-extras";
constexpr const char* REQUIREMENT = "dravik[semantic]";

// On failure this also returns an empty path instead of throwing.
fs::path running_program() {
  std::error_code ec;
  return fs::read_symlink("/proc/self/exe", ec);
}

}  // namespace

bool semantic_extra_missing() { return semantic::runtime_missing(); }

bool at_interactive_tty() { return ::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO); }

std::string semantic_install_command() {
  return std::string(INSTALLER) + " add component --for " + running_program().string() + " \"" +
         REQUIREMENT + "\"";
}

// The installer is named bare, so process::run resolves it and reports its absence by throwing.
bool install_semantic_extra() {
  process::RunOptions options;
  options.inherit_stdin = true;
  options.timeout = std::chrono::seconds(600);
  // Stdin stays inherited so the installer can still read answers, but none of its output reaches
  // the terminal.
  options.stdout_mode = process::Output::discard;
  options.stderr_mode = process::Output::discard;
  try {
    // A missing installer is process::ProgramNotFound, caught below.
    auto r = process::run(
        {INSTALLER, "add", "component", "--for", running_program().string(), REQUIREMENT}, options);
    // A run that timed out counts as failed, whatever exit code it reports.
    return !r.timed_out && r.exit_code == 0;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace dravik::foreman
