// The index and reindex commands, with the one-time offer to install the
// optional semantic component at an interactive terminal.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>

#include "dravik/base/interrupt.h"
#include "dravik/base/text.h"
#include "dravik/commands/commands.h"
#include "dravik/commands/registry_rows.h"
#include "dravik/config/config.h"
#include "dravik/foreman/embedding.h"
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

// One line from standard input, the last one also without a line end;
// nullopt at end of input, which is no answer at all (nothing is recorded
// for it). A Ctrl-C while waiting is the empty answer, a refusal; a
// termination request ends the command (Interrupted).
// REQUIRES: an InterruptScope, so that neither ends the process meanwhile.
std::optional<std::string> read_answer_line() {
  std::string line;
  for (;;) {
    if (const int signal = interrupt_signal(); signal != 0) {
      if (signal != SIGINT) throw Interrupted{signal};
      std::cout << "\n";  // the terminal shows ^C on the question's line
      return std::string();
    }
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = ::poll(&input, 1, 100);  // a tenth of a second between looks at Ctrl-C
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    char c;
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    if (c == '\n') return line;
    line += c;
  }
  if (line.empty()) return std::nullopt;
  return line;
}

void offer_semantic(const Options& args, const std::string& slug) {
  auto row = read_row(slug);
  // Not asked again once refused, nor of a repository indexed without it.
  if (row && (row->semantic_declined || !row->semantic_enabled)) return;
  std::optional<std::string> line;
  {
    // From before the question is shown, a Ctrl-C is an answer, not the end
    // of the program.
    InterruptScope interrupts;
    std::cout << "Install semantic search support for this repo? [y/N] " << std::flush;
    line = read_answer_line();
  }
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
  const std::filesystem::path repo_path = row ? row->path : args.path;
  // The stage marks the registry once it installed the table.
  foreman::run_semantic_stage(repo_path, slug, std::nullopt, include);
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
  options.semantic = args.semantic;
  // The run's log also keeps what is said once it is over.
  std::unique_ptr<foreman::RunLogTee> log;
  options.keep_run_log = &log;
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
  again.semantic = args.semantic;
  again.offer_semantic = false;
  return cmd_index(again);
}

}  // namespace dravik::commands
