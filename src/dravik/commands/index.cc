// The index and reindex commands, with the one-time offer to install the
// optional semantic component at an interactive terminal.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>

#include "dravik/base/interrupt.h"
#include "dravik/base/text.h"
#include "dravik/commands/commands.h"
#include "dravik/commands/registry_rows.h"
#include "dravik/config/config.h"
#include "dravik/foreman/index_run.h"
#include "dravik/foreman/semantic_stage.h"
#include "dravik/jobs/build_lock.h"
#include "dravik/registry/registry.h"
#include "dravik/semantic/layer.h"

namespace dravik::commands {
namespace {

std::optional<registry::RegisteredRepo> read_row(const std::string& slug) {
  return with_registry([&](registry::Registry& r) { return r.get(slug); });
}

volatile sig_atomic_t interrupted = 0;
void note_interrupt(int) { interrupted = 1; }

// One line from standard input; nullopt on end of input or Ctrl-C, which
// are no answer at all (nothing is recorded for them).
std::optional<std::string> read_answer_line() {
  struct sigaction on_int {
  }, previous{};
  on_int.sa_handler = note_interrupt;  // no SA_RESTART: read() returns EINTR
  sigemptyset(&on_int.sa_mask);
  interrupted = 0;
  sigaction(SIGINT, &on_int, &previous);
  std::string line;
  bool answered = false;
  while (!interrupted) {
    char c;
    ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (c == '\n') {
      answered = true;
      break;
    }
    line += c;
  }
  if (!answered && !line.empty() && !interrupted) answered = true;  // last line without newline
  sigaction(SIGINT, &previous, nullptr);
  if (interrupted) std::cout << "\n";
  if (!answered) return std::nullopt;
  return line;
}

void offer_semantic(const Options& args, const std::string& slug) {
  auto row = read_row(slug);
  if (row && row->semantic_declined) return;
  std::cout << "Install semantic search support for this repo? [y/N] " << std::flush;
  auto line = read_answer_line();
  if (!line) return;
  std::string answer = text::is_valid_utf8(*line) ? text::lower(text::strip(*line)) : "";
  if (answer != "y" && answer != "yes") {
    with_registry([&](registry::Registry& r) { r.set_semantic_declined(slug, true); });
    return;
  }
  if (!foreman::install_semantic_extra()) {
    std::cerr << "warning: semantic extra install failed — index completed without semantic; "
                 "tried: "
              << foreman::semantic_install_command() << "\n";
    return;
  }
  semantic::forget_missing_runtime();
  std::vector<std::string> include = row ? row->semantic_include : std::vector<std::string>{};
  if (foreman::run_semantic_stage(args.path, slug, std::nullopt, include)) {
    with_registry([&](registry::Registry& r) { r.mark_semantic_indexed(slug); });
  }
}

// The failures of a run that `index` reports as one error line.
bool is_reported_index_failure(const Error& e) {
  return dynamic_cast<const foreman::UnsupportedLanguageError*>(&e) ||
         dynamic_cast<const foreman::NotAGitRepositoryError*>(&e) ||
         dynamic_cast<const foreman::IndexingError*>(&e) ||
         dynamic_cast<const jobs::BuildLockHeld*>(&e) || dynamic_cast<const ValueError*>(&e);
}

}  // namespace

int cmd_index(const Options& args) {
  foreman::IndexOptions options;
  options.slug = args.slug;
  options.scheme = args.scheme;
  options.semantic_include = args.semantic_include;
  options.language = args.language;
  options.scip = args.scip;
  options.semantic = args.semantic != false;
  std::string slug;
  try {
    // Ctrl-C or SIGTERM stop the run through its cleanup (children stopped,
    // scratch removed, the row put back) before the process ends by it.
    InterruptScope interrupts;
    slug = foreman::index_repo(args.path, options);
  } catch (const Error& e) {
    if (!is_reported_index_failure(e)) throw;
    std::cerr << "error: " << e.what() << "\n";
    return 1;
  }
  std::cout << "indexed " << slug << std::endl;
  if (args.offer_semantic && foreman::semantic_extra_missing() && foreman::at_interactive_tty()) {
    offer_semantic(args, slug);
  }
  return 0;
}

int cmd_reindex(const Options& args) {
  auto row = registered_row_or_report(args.slug);
  if (!row) return 1;
  Options again;
  again.command = args.command;
  again.path = row->path;
  again.slug = row->slug;
  again.scheme = row->scheme_override;
  again.semantic_include = row->semantic_include;
  again.language = row->language_override;
  again.scip = args.scip;
  again.semantic = args.semantic != false;
  again.offer_semantic = false;
  return cmd_index(again);
}

}  // namespace dravik::commands
