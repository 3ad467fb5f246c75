#include "dravik/foreman/scip/attempt.h"

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <map>
#include <set>
#include <unordered_set>

#include "dravik/base/error.h"
#include "dravik/base/sqlite.h"
#include "dravik/base/text.h"
#include "dravik/config/config.h"
#include "dravik/declbase/source_file.h"
#include "dravik/declbase/tables.h"
#include "dravik/foreman/index_run.h"
#include "dravik/foreman/language.h"
#include "dravik/foreman/scip/commands.h"
#include "dravik/foreman/scip/indexer_confinement.h"
#include "dravik/foreman/scip/interface_supertypes.h"
#include "dravik/foreman/scip/java_build.h"
#include "dravik/foreman/scip/machine.h"
#include "dravik/foreman/scip/python_environment.h"
#include "dravik/foreman/scip/python_group_index.h"
#include "dravik/foreman/scip/python_imports.h"
#include "dravik/foreman/scip/python_parts.h"
#include "dravik/foreman/scip/python_surface.h"
#include "dravik/foreman/scip/python_tree.h"
#include "dravik/foreman/scip/python_tree_state.h"
#include "dravik/foreman/scip/relationships.h"
#include "dravik/foreman/scip/scratch_tree.h"
#include "dravik/foreman/scip/source_facts_reader.h"
#include "dravik/foreman/scip/typescript_projects.h"
#include "dravik/foreman/scip/typescript_tree.h"
#include "dravik/foreman/steps.h"
#include "dravik/git/git.h"
#include "dravik/syntax/languages.h"
#include "dravik/syntax/parser_pool.h"
#include "dravik/unpacker/index_rewrite.h"

namespace dravik::foreman {
namespace {

namespace fs = std::filesystem;

bool has_documents_table(const fs::path& db_path) {
  sqlite::Database db = sqlite::Database::open(db_path);
  return declbase::has_scip_tables(db);
}

// The captured, tracked regular files: the only paths that may become SCIP
// documents (a tracked symbolic link never does; it may point out of the
// repository).
std::unordered_set<std::string> captured_documents(const declbase::SourceManifest& manifest) {
  std::unordered_set<std::string> documents;
  for (const declbase::CapturedFile& entry : manifest.entries) {
    if (entry.in_scope) documents.insert(entry.file_path);
  }
  return documents;
}

// The file holding the bytes the indexer read for each captured document:
// its captured copy, else the working tree's file.
std::map<std::string, fs::path> document_files(const fs::path& repo_path,
                                               const declbase::SourceManifest& manifest) {
  std::map<std::string, fs::path> files;
  for (const declbase::CapturedFile& entry : manifest.entries) {
    if (entry.in_scope) {
      files.emplace(entry.file_path, entry.source_path.value_or(repo_path / entry.file_path));
    }
  }
  return files;
}

// Rewrites the indexer's output at `scip_path` before the converter reads
// it (unpacker::rewrite_scip_index), with each document's source facts and
// the supertypes its interfaces declare, both from the one reading of the
// document's file, and the extents of the declarations of Java and Kotlin
// documents, and says on standard error how many references it moved
// to the symbol their text names or dropped (those whose name it found
// nowhere).
void rewrite_index(const fs::path& scip_path, const fs::path& repo_path,
                   const declbase::SourceManifest& manifest, const std::string& slug) {
  const std::map<std::string, fs::path> files = document_files(repo_path, manifest);
  syntax::ParserPool pool;
  // Filled as the rewrite asks for the facts of each document, which it
  // does before it asks for supertypes.
  std::map<std::string, std::vector<unpacker::DeclaredSupertypes>> supertypes;
  // The syntax declarations of each document, read once for the repairs
  // that ask for them.
  std::map<std::string, std::optional<unpacker::SyntaxDeclarations>> declarations;
  const unpacker::IndexRewriteReport report = unpacker::rewrite_scip_index(
      scip_path, captured_documents(manifest),
      [&](const std::string& document) -> std::optional<unpacker::SourceFacts> {
        const auto file = files.find(document);
        if (file == files.end()) return std::nullopt;
        std::optional<unpacker::SourceFacts> facts =
            source_facts_of_file(pool, file->second, document);
        if (facts) {
          auto declared =
              interface_supertypes(pool, syntax::language_for_path(document).value(), facts->text);
          if (!declared.empty()) supertypes.insert_or_assign(document, std::move(declared));
        }
        return facts;
      },
      [&](const std::string& document) {
        const auto found = supertypes.find(document);
        return found == supertypes.end() ? std::vector<unpacker::DeclaredSupertypes>{}
                                         : found->second;
      },
      [&](const std::string& document) -> std::optional<unpacker::SyntaxDeclarations> {
        auto known = declarations.find(document);
        if (known == declarations.end()) {
          const auto file = files.find(document);
          known = declarations
                      .emplace(document, file == files.end() ? std::nullopt
                                                             : syntax_declarations_of_file(
                                                                   pool, file->second, document))
                      .first;
        }
        return known->second;
      });
  if (report.names_reattached + report.names_dropped > 0) {
    std::cerr << "note: " << slug << ": " << report.names_reattached + report.names_dropped
              << " SCIP references pointed at a symbol other than the name written at their "
                 "place: "
              << report.names_reattached << " re-pointed to the symbol of that name, "
              << report.names_dropped << " left out\n";
  }
}

// `files` (paths in the tree, in path order) in `count` groups, split by
// the size class of each file's text.
std::vector<std::vector<std::string>> python_groups(
    const std::vector<std::string>& files, int count,
    const std::map<std::string, std::string>& texts) {
  return split_into_groups(files, count, [&](const std::string& file) {
    return python_size_class(texts.at(file).size());
  });
}

// The top-level packages of the tree's Python `files`, as its import roots
// `roots` name them.
std::set<std::string> top_level_packages(const std::vector<std::string>& files,
                                         const std::vector<std::string>& roots) {
  std::set<std::string> packages;
  for (const std::string& file : files) {
    const std::string name = fs::path(file).filename().string();
    if (name != "__init__.py" && name != "__init__.pyi") continue;
    const std::string package = python_package_of(file, roots);
    if (!package.empty()) packages.insert(package.substr(0, package.find('.')));
  }
  return packages;
}

// The plan for indexing `groups` of the tree `state` reads: each group's
// signature (python_increment.h), with the files each file imports.
PythonGroupsPlan python_plan(std::vector<std::vector<std::string>> groups, int processes,
                             const PythonTreeState& state,
                             const std::vector<std::string>& import_roots) {
  std::set<std::string> known;
  for (const auto& [file, text] : state.texts) known.insert(file);
  std::map<std::string, std::vector<std::string>> imported;
  const ImportedFilesOf imported_files_of = [&](const std::string& file) {
    auto found = imported.find(file);
    if (found == imported.end()) {
      std::vector<std::string> targets;
      for (const PythonImport& import :
           python_imports(file, state.texts.at(file), known, import_roots)) {
        targets.insert(targets.end(), import.targets.begin(), import.targets.end());
      }
      found = imported.emplace(file, std::move(targets)).first;
    }
    return found->second;
  };
  PythonGroupsPlan plan{std::move(groups), {}, processes};
  for (const std::vector<std::string>& group : plan.groups) {
    plan.signatures.push_back(python_group_signature(state.record, group, imported_files_of));
  }
  return plan;
}

// Runs scip-python on the tree of the repository's tracked Python files
// (build_python_scip_tree) and leaves the combined index in `scip_path`:
// in groups at once when the tree is large (python_parts.h), each group's
// index taken from `kept` (the previous attempt's) when its inputs are
// those it was made from (python_increment.h). `env` is extended so that
// the indexer still finds the repository's HEAD. Returns what the next
// attempt may take; nullopt when the project's settings cannot be read.
std::optional<KeptPythonIndex> run_python_indexer(
    const fs::path& repo_path, const declbase::SourceManifest& manifest, const fs::path& scratch,
    const std::string& slug, const Command& indexer_cmd, const fs::path& scip_path,
    std::map<std::string, std::string> env, const std::optional<KeptPythonIndex>& kept,
    const IndexerStarting& starting) {
  PythonScipTree tree = build_python_scip_tree(repo_path, manifest, scratch);
  if (tree.settings_problem) {
    std::cerr << "warning: " << slug << ": cannot read the project's pyright settings ("
              << *tree.settings_problem << ") — SCIP covers only the Python files they include\n";
  }
  if (tree.name_note) std::cerr << "warning: " << slug << ": " << *tree.name_note << "\n";
  std::cerr << left_out_warning(slug, "SCIP", tree.left_out);
  // The project's name and version, when its settings give them; without a
  // version the project is versioned by its commit, as scip-python itself
  // does (`git rev-parse HEAD`), but told so, so that the record of what
  // the index was made from (python_tree_state.h) holds it too.
  if (!tree.project_version) {
    try {
      tree.project_version = git::head(repo_path);
    } catch (const git::GitError&) {
    }
  }
  Command indexer = indexer_cmd;
  if (tree.project_name) indexer.insert(indexer.end(), {"--project-name", *tree.project_name});
  if (tree.project_version) {
    indexer.insert(indexer.end(), {"--project-version", *tree.project_version});
  }
  try {
    env["GIT_DIR"] = git::git_dir(repo_path).string();
  } catch (const git::GitError&) {
  }
  // Without readable settings the tree is indexed in one process, and
  // nothing is kept for a later run.
  if (tree.settings_problem) {
    env["NODE_OPTIONS"] = node_options_for_indexers(1);
    Command cmd = indexer;
    cmd.insert(cmd.end(), {"--output", scip_path.string()});
    tell_indexer_starting(starting);
    run_step(cmd, tree.root, indexer_cmd[0] + " index", env);
    return std::nullopt;
  }
  // What is installed, told once for every process.
  const std::optional<std::string> environment =
      python_environment(top_level_packages(python_files_of_tree(tree.root), tree.import_roots));
  if (environment) {
    const fs::path environment_file = scratch / "scip-python-environment.json";
    write_tree_file(environment_file, *environment);
    indexer.insert(indexer.end(), {"--environment", environment_file.string()});
  }
  syntax::ParserPool pool;
  const PythonTreeState state = read_python_tree_state(tree, manifest, environment.value_or(""),
                                                       kept ? &kept->files : nullptr, pool);
  const StandInOf stand_ins = [&](const std::string& file) {
    const auto made = state.stand_ins.find(file);
    return made != state.stand_ins.end() ? made->second
                                         : python_stand_in(pool, state.texts.at(file));
  };
  std::vector<std::string> files;
  std::uintmax_t bytes = 0;
  for (const auto& [file, text] : state.texts) {
    files.push_back(file);
    bytes += text.size();
  }
  int parts =
      python_scip_part_count(bytes, usable_cores(), indexer_memory_budget(usable_memory_bytes()));
  if (const char* forced = std::getenv(PYTHON_PARTS_VARIABLE)) parts = std::atoi(forced);
  // A group a process (python_parts.h).
  int group_count = parts;
  if (const char* forced = std::getenv(PYTHON_GROUPS_VARIABLE)) group_count = std::atoi(forced);
  auto index = [&](std::vector<std::vector<std::string>> groups, int processes) {
    return index_python_groups(
        tree.root, manifest, python_plan(std::move(groups), processes, state, tree.import_roots),
        indexer, env, stand_ins, kept ? &kept->groups : nullptr, scratch, scip_path, starting);
  };
  std::optional<PythonGroupsOutcome> outcome;
  if (group_count > 1) outcome = index(python_groups(files, group_count, state.texts), parts);
  // A small tree, or one that cannot be split, is one group.
  if (!outcome) outcome = index({files}, 1);
  if (!fs::exists(scip_path)) return std::nullopt;
  return KeptPythonIndex{state.record.files, std::move(outcome->packed)};
}

// scip-typescript over the tree of build_typescript_scip_tree, every
// tracked TypeScript file's project in turn (index_typescript_projects),
// into `scip_path`, taking what `kept` holds of projects whose inputs did
// not change; returns what the next attempt may take.
KeptTypeScriptIndex index_typescript(const fs::path& repo_path,
                                     const declbase::SourceManifest& manifest,
                                     const Command& indexer_cmd, const fs::path& scratch,
                                     const std::string& slug, const fs::path& scip_path,
                                     std::map<std::string, std::string> env,
                                     const KeptTypeScriptIndex* kept,
                                     const IndexerStarting& starting) {
  const TypeScriptScipTree tree = build_typescript_scip_tree(repo_path, manifest, scratch);
  confine_indexer(env, indexer_cmd[0], "typescript", repo_path, scratch, tree.node_modules);
  // "warning: <slug>: <the first of `bases`> (and <n> more base
  // configurations), which <why> — SCIP indexes TypeScript without those
  // settings", without an end to the line.
  auto warn = [&](const std::vector<std::string>& bases, const char* why) {
    std::cerr << "warning: " << slug << ": " << bases.front();
    if (bases.size() > 1) {
      std::cerr << " (and " << bases.size() - 1 << " more base configurations)";
    }
    std::cerr << ", which " << why << " — SCIP indexes TypeScript without those settings";
  };
  if (!tree.missing_bases.empty()) {
    warn(tree.missing_bases, "cannot be found");
    if (tree.missing_a_package)
      std::cerr << "; installing the project's packages gives fuller types";
    std::cerr << "\n";
  }
  if (!tree.outside_bases.empty()) {
    warn(tree.outside_bases, "lies outside the repository");
    std::cerr << " (the indexer is given nothing outside it)\n";
  }
  for (const std::string& manifest_path : tree.capped_names) {
    std::cerr << "warning: " << slug << ": " << manifest_path << " names its package in more than "
              << MAX_PACKAGE_NAME_CHARS << " characters — SCIP symbols carry its first "
              << MAX_PACKAGE_NAME_CHARS << "\n";
  }
  return index_typescript_projects(tree, manifest, indexer_cmd, scratch, scip_path, env, kept,
                                   starting);
}

// A path shown in one line: at most 90 code points, its middle cut out.
std::string shortened(const std::string& path) {
  if (text::length(path) <= 90) return path;
  return text::slice(path, 0, 40) + "…" + text::slice(path, -40);
}

// The failed attempt of a scratch tree that cannot hold a tracked path at its
// length or depth (`path`, under `scratch`): the indexer never runs, and the
// rest of the run goes on.
ScipAttempt path_too_long_attempt(const fs::path& path, const fs::path& scratch,
                                  const std::string& error) {
  const std::string where = path.lexically_relative(scratch).string();
  return attempt_from_text("the SCIP scratch tree cannot hold a tracked path that long or deep (" +
                               shortened(where.empty() ? path.string() : where) +
                               ") — SCIP is left out until the path is shortened\n\n" + error,
                           registry::ScipState::failed);
}

}  // namespace

bool index_has_navigation_data(sqlite::Database& conn) {
  auto count = [&](const char* sql) {
    auto stmt = conn.prepare(sql);
    return stmt.step() ? stmt.column_int64(0) : 0;
  };
  auto chunks = count("SELECT COUNT(*) FROM chunks");
  auto mentions = count("SELECT COUNT(*) FROM mentions");
  return chunks > 0 && mentions > 0;
}

std::optional<std::string> first_nonblank_line(const std::string& text) {
  for (auto& line : text::splitlines(text)) {
    if (!text::strip(line).empty()) return line;
  }
  return std::nullopt;
}

ScipAttempt attempt_from_text(const std::string& text, registry::ScipState state,
                              const std::optional<std::string>& fallback_reason) {
  auto reason = first_nonblank_line(text);
  if (!reason) {
    reason = (fallback_reason && !fallback_reason->empty()) ? *fallback_reason
                                                            : std::string(registry::text(state));
  }
  return ScipAttempt{state, reason, text, std::nullopt};
}

ScipAttempt attempt_from_exception(const std::exception& error, registry::ScipState state) {
  return attempt_from_text(error.what(), state, kind_name(error));
}

ScipAttempt attempt_scip(const fs::path& repo_path, const std::string& language,
                         const std::optional<std::string>& scheme, const std::string& slug,
                         const fs::path& scratch, const declbase::SourceManifest& manifest,
                         const KeptScipIndex& kept, const IndexerStarting& starting) {
  try {
    check_scip_version();
    if (language == "swift") check_scip_swift_version();
  } catch (const IndexingError& e) {
    return attempt_from_exception(e, registry::ScipState::unavailable);
  }

  auto base = indexer_for(language);
  if (!base) throw ValueError("no SCIP indexer for the language " + text::quoted(language));
  Command indexer_cmd = *base;
  if (language == "swift") {
    indexer_cmd = swift_indexer_cmd(indexer_cmd, repo_path, scheme, config::swift_cache_dir(slug));
  }
  const fs::path scip_path = scratch / "index.scip";
  const fs::path db_path = scratch / "index.db";

  // What the attempt leaves for the next to take.
  std::optional<KeptPythonIndex> made_python;
  std::optional<KeptTypeScriptIndex> made_typescript;
  std::optional<KeptJavaIndex> made_java;
  bool converted = false;  // the converter wrote the documents table
  try {
    std::map<std::string, std::string> env;
    if (language == "java") env = java_indexer_env();
    // The indexer's own temporary files live and die with the run's scratch,
    // also when the run is killed (the next run sweeps the scratch).
    const fs::path indexer_tmp = scratch / "tmp";
    fs::create_directories(indexer_tmp);
    env["TMPDIR"] = indexer_tmp.string();
    if (language == "python") {
      confine_indexer(env, indexer_cmd[0], language, repo_path, scratch);
      made_python = run_python_indexer(repo_path, manifest, scratch, slug, indexer_cmd, scip_path,
                                       env, kept.python, starting);
    } else if (language == "typescript") {
      env["NODE_OPTIONS"] = node_options_for_indexers(1);
      made_typescript =
          index_typescript(repo_path, manifest, indexer_cmd, scratch, slug, scip_path, env,
                           kept.typescript ? &*kept.typescript : nullptr, starting);
    } else if (language == "java") {
      made_java = run_java_indexer(repo_path, manifest, scratch, slug, indexer_cmd, scip_path, env,
                                   kept.java, starting);
    } else {
      Command cmd = indexer_cmd;
      cmd.insert(cmd.end(), {"--output", scip_path.string()});
      tell_indexer_starting(starting);
      run_step(cmd, repo_path, indexer_cmd[0] + " index", env);
    }
    // An indexer that exits 0 without writing the file is left to the
    // converter, which reports it.
    if (fs::exists(scip_path)) rewrite_index(scip_path, repo_path, manifest, slug);
    std::optional<std::string> digest;
    if (fs::exists(scip_path)) digest = index_digest(scip_path);
    // The previous snapshot's tables, when they were converted from this
    // very index and its file can still be read.
    bool taken = false;
    if (digest && kept.conversion && kept.conversion->index_digest == *digest) {
      try {
        copy_converted_tables(*kept.conversion, db_path);
        taken = true;
      } catch (const sqlite::DatabaseError&) {
      }
    }
    if (!taken) {
      run_step({"scip", "expt-convert", "--output", db_path.string(), scip_path.string()},
               repo_path, "scip expt-convert");
      carry_scip_relationships(scip_path, db_path);
    }
    converted = has_documents_table(db_path);
    if (converted) {
      if (digest) record_conversion_source(db_path, *digest);
      if (made_python) keep_python_index(db_path, *made_python);
      if (made_typescript) keep_typescript_index(db_path, *made_typescript);
      if (made_java) keep_java_index(db_path, *made_java);
    }
  } catch (const MissingBinaryError& e) {
    return attempt_from_exception(e, registry::ScipState::unavailable);
  } catch (const IndexingError& e) {
    std::string failure = e.what();
    if (language == "java" && bash_shim_failure(failure)) {
      // The remedy is the summary.
      return attempt_from_text(std::string(BASH_SHIM_REMEDY) + "\n\n" + failure,
                               registry::ScipState::failed);
    }
    ScipAttempt failed = attempt_from_text(failure, registry::ScipState::failed);
    if (const auto* step = dynamic_cast<const StepFailedError*>(&e)) {
      failed.summary = step->summary();
      failed.killed_by_signal = step->signal().has_value();
    }
    return failed;
  } catch (const unpacker::ScipIndexError& e) {
    return attempt_from_text(e.what(), registry::ScipState::failed);
  } catch (const fs::filesystem_error& e) {
    if (e.code() != std::errc::filename_too_long) throw;
    return path_too_long_attempt(e.path1(), scratch, e.what());
  } catch (const OsError& e) {
    if (e.code() != ENAMETOOLONG) throw;
    return path_too_long_attempt({}, scratch, e.what());
  }

  if (!converted) {
    return attempt_from_text(
        "scip expt-convert produced no SCIP documents table — the indexer output was empty or "
        "invalid",
        registry::ScipState::failed);
  }
  return ScipAttempt{registry::ScipState::available, std::nullopt, std::nullopt, db_path};
}

}  // namespace dravik::foreman
