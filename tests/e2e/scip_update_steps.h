// Commits edits to a repository one at a time and runs `dravik index` after
// each, the real SCIP indexer behind a wrapper that logs a line for each of
// its processes (compared sorted); after each step checks what the processes were given and
// that the converted tables hold, row for row, what a first run over the
// same tree in a home of its own gives. Shared by the SCIP update tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "dravik/base/process.h"
#include "dravik/base/sqlite.h"
#include "dravik/base/text.h"
#include "dravik/foreman/scip/indexer_confinement.h"
#include "scratch.h"

namespace dravik::testkit {

// One commit: `from` replaced by `to` in `file` (the file is made when it
// is missing; an empty `from` puts `to` in front), and the lines the
// indexer's processes log after it, in order ("" when none runs).
struct ScipUpdateStep {
  const char* what;
  const char* file;
  const char* from;
  const char* to;
  std::string logged;
};

// The program `name` on PATH. When it is missing the test fails, and the
// path returned names no program, so that a wrapper of the same name that
// execs it ends at once rather than finding itself.
inline std::filesystem::path program_on_path(const std::string& name) {
  std::istringstream dirs(std::getenv("PATH"));
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (std::filesystem::exists(std::filesystem::path(dir) / name)) {
      return std::filesystem::path(dir) / name;
    }
  }
  ADD_FAILURE() << name << " is not on PATH";
  return std::filesystem::path("/nonexistent") / name;
}

// Every row of the converted tables of the live snapshot of `slug` under
// `home`, ids replaced by the paths and symbols they stand for, in one
// order.
inline std::vector<std::string> converted_rows(const std::filesystem::path& home,
                                               const std::string& slug) {
  const std::filesystem::path snapshots = home / "scip/local" / slug / "main";
  auto db = sqlite::Database::open_readonly(
      snapshots / text::strip(read_file(snapshots / "current")), true);
  std::vector<std::string> rows;
  for (const char* sql : {
           "SELECT 'document', language, relative_path, position_encoding, text FROM documents",
           "SELECT 'chunk', d.relative_path, c.chunk_index, c.start_line, c.end_line, "
           "hex(c.occurrences) FROM chunks c JOIN documents d ON d.id = c.document_id",
           "SELECT 'symbol', symbol, display_name, kind, documentation, hex(signature), "
           "enclosing_symbol, hex(relationships) FROM global_symbols",
           "SELECT 'mention', d.relative_path, c.chunk_index, g.symbol, m.role FROM mentions m "
           "JOIN chunks c ON c.id = m.chunk_id JOIN documents d ON d.id = c.document_id "
           "JOIN global_symbols g ON g.id = m.symbol_id",
           "SELECT 'extent', d.relative_path, g.symbol, e.start_line, e.start_char, e.end_line, "
           "e.end_char FROM defn_enclosing_ranges e JOIN documents d ON d.id = e.document_id "
           "JOIN global_symbols g ON g.id = e.symbol_id",
       }) {
    auto stmt = db.prepare(sql);
    while (stmt.step()) {
      std::string row;
      for (int i = 0; i < stmt.column_count(); ++i) {
        row += (stmt.column_is_null(i) ? "NULL" : stmt.column_text(i)) + "|";
      }
      rows.push_back(row);
    }
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Indexes the repository `repo` (slug `slug`) in <dir>/data, with
// `indexer` wrapped so that each of its processes but `--version` runs the
// shell command `log_line` first, whose output is logged; expects `first`
// logged by the first run, then takes `steps` in turn; `env` is added to
// the runs' environment.
inline void check_scip_update_steps(const std::filesystem::path& dir,
                                    const std::filesystem::path& repo, const std::string& slug,
                                    const std::string& indexer, const std::string& log_line,
                                    const std::string& first,
                                    const std::vector<ScipUpdateStep>& steps,
                                    const process::EnvOverlay& env = {}) {
  namespace fs = std::filesystem;
  const fs::path log = dir / "indexer.log";
  write_program(dir / "bin", indexer,
                "[ \"$1\" = --version ] || { " + log_line + "; } >> '" + log.string() +
                    "'\nexec '" + program_on_path(indexer).string() + "' \"$@\"\n");
  // The log lies outside the run's scratch, which a confined indexer may
  // not write: the guard inside node confines the indexer, not this wrapper.
  auto index = [&](const fs::path& home) {
    process::RunOptions options;
    options.env = env;
    options.env["PATH"] = (dir / "bin").string() + ":" + std::getenv("PATH");
    options.env["DRAVIK_HOME"] = home.string();
    options.env[foreman::GUARD_ONLY_VARIABLE] = "1";
    const auto run = process::run({DRAVIK_BIN, "index", "--no-semantic", repo.string()}, options);
    EXPECT_EQ(run.exit_code, 0) << run.stderr_data;
    EXPECT_EQ(run.stderr_data.find("warning"), std::string::npos) << run.stderr_data;
  };
  // The lines logged since the last call, sorted (processes may run side
  // by side).
  auto logged = [&] {
    if (!fs::exists(log)) return std::string();
    std::istringstream in(read_file(log));
    fs::remove(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    std::string sorted;
    for (const std::string& line : lines) sorted += line + "\n";
    return sorted;
  };

  index(dir / "data");
  EXPECT_EQ(logged(), first) << "the first run";
  for (const ScipUpdateStep& step : steps) {
    std::string text = fs::exists(repo / step.file) ? read_file(repo / step.file) : "";
    const std::size_t at = text.find(step.from);
    ASSERT_NE(at, std::string::npos) << step.what;
    write_file(repo / step.file, text.replace(at, std::string_view(step.from).size(), step.to));
    commit_all(repo, step.what);

    index(dir / "data");
    EXPECT_EQ(logged(), step.logged) << step.what;
    const fs::path fresh = dir / (std::string("fresh-") + std::to_string(&step - steps.data()));
    index(fresh);
    logged();
    EXPECT_EQ(converted_rows(dir / "data", slug), converted_rows(fresh, slug)) << step.what;
  }
}

}  // namespace dravik::testkit
