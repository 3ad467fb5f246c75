#include "dravik/foreman/scip/typescript_projects.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <optional>
#include <set>
#include <vector>

#include "dravik/base/hash.h"
#include "dravik/base/json.h"
#include "dravik/declbase/source_file.h"
#include "dravik/foreman/index_run.h"
#include "dravik/foreman/scip/scratch_tree.h"
#include "dravik/foreman/scip/typescript_surface.h"
#include "dravik/foreman/steps.h"
#include "dravik/syntax/parser_pool.h"
#include "dravik/unpacker/decode_occurrences.h"
#include "dravik/unpacker/index_archive.h"
#include "dravik/unpacker/index_document_paths.h"

namespace dravik::foreman {
namespace {

namespace fs = std::filesystem;

// The tracked TypeScript files a document is wanted for: those the capture
// parses (an oversized file is one the indexer skips too).
std::set<std::string> typescript_files(const declbase::SourceManifest& manifest) {
  std::set<std::string> files;
  for (const declbase::CapturedFile& entry : manifest.entries) {
    if (entry.in_scope && entry.file_hash &&
        (entry.language == "typescript" || entry.language == "tsx")) {
      files.insert(entry.file_path);
    }
  }
  return files;
}

// The projects in the directory of `file` and in its parents, outermost
// first.
std::vector<std::string> projects_around(const std::string& file,
                                         const std::set<std::string>& projects) {
  std::vector<std::string> around;
  fs::path directory = fs::path(file).parent_path();
  for (;;) {
    const std::string candidate = (directory / "tsconfig.json").generic_string();
    if (projects.contains(candidate)) around.push_back(candidate);
    if (directory.empty()) break;
    directory = directory.parent_path();
  }
  std::reverse(around.begin(), around.end());
  return around;
}

// A project of our own for `files` (repository paths): it extends `base`
// (a repository path of a readable configuration) when there is one.
Json own_project(const fs::path& tree_root, const std::optional<std::string>& base,
                 const std::vector<std::string>& files) {
  Json project = Json::object();
  if (base) {
    project["extends"] = (tree_root / *base).string();
  } else {
    project["compilerOptions"] = {{"target", "esnext"},
                                  {"module", "esnext"},
                                  {"moduleResolution", "bundler"},
                                  {"jsx", "preserve"},
                                  {"resolveJsonModule", true}};
  }
  Json listed = Json::array();
  for (const std::string& file : files) listed.push_back((tree_root / file).string());
  project["files"] = std::move(listed);
  project["include"] = Json::array();
  return project;
}

// The state (typescript_units.h) of every file of the tree (not entering
// its links to node_modules), a surface taken from `kept` when it records
// the same bytes.
std::map<std::string, TypeScriptFileState> tree_file_states(const fs::path& root,
                                                            const KeptTypeScriptIndex* kept) {
  std::map<std::string, TypeScriptFileState> states;
  syntax::ParserPool pool;
  for (auto entry = fs::recursive_directory_iterator(root); entry != fs::end(entry); ++entry) {
    if (entry->is_symlink() || !entry->is_regular_file()) continue;
    const std::string path = entry->path().lexically_relative(root).generic_string();
    const std::string text = declbase::detail::read_file_bytes(entry->path());
    TypeScriptFileState state{sha256_hex(text), ""};
    const TypeScriptFileState* before = nullptr;
    if (kept) {
      const auto found = kept->files.find(path);
      if (found != kept->files.end()) before = &found->second;
    }
    state.surface = before && before->content == state.content
                        ? before->surface
                        : typescript_surface_digest(pool, path, text);
    states.emplace(path, std::move(state));
  }
  return states;
}

// The bytes of the tracked TypeScript files `files` in the tree at `root`.
std::uintmax_t typescript_bytes(const fs::path& root, const std::set<std::string>& files) {
  std::uintmax_t bytes = 0;
  for (const std::string& file : files) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(root / file, error);
    if (!error) bytes += size;
  }
  return bytes;
}

// TYPESCRIPT_SPLIT_BYTES, or the bytes the test hook variable names.
std::uintmax_t typescript_split_bytes() {
  const char* set = std::getenv(TYPESCRIPT_SPLIT_VARIABLE);
  if (set == nullptr) return TYPESCRIPT_SPLIT_BYTES;
  return std::strtoumax(set, nullptr, 10);
}

void append_file(const fs::path& from, const fs::path& to) {
  if (fs::file_size(from) == 0) return;
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary | std::ios::app);
  if (!in) throw os_error(errno, "cannot read " + from.string());
  out << in.rdbuf();
  out.close();
  if (!out) throw os_error(errno, "cannot write " + to.string());
}

}  // namespace

KeptTypeScriptIndex index_typescript_projects(const TypeScriptScipTree& tree,
                                              const declbase::SourceManifest& manifest,
                                              const Command& indexer_cmd, const fs::path& scratch,
                                              const fs::path& scip_path,
                                              const std::map<std::string, std::string>& env,
                                              const KeptTypeScriptIndex* kept,
                                              const IndexerStarting& starting) {
  const std::set<std::string> wanted = typescript_files(manifest);
  const fs::path own_dir = scratch / "scip-typescript-projects";
  KeptTypeScriptIndex made{{}, tree_file_states(tree.root, kept)};
  std::set<std::string> covered;  // files with a document
  std::set<std::string> ran;      // projects indexed, directly or through a reference
  // Files given to a project of our own that extends a configuration, or
  // that sets defaults (a configuration the indexer refuses, with a newer
  // TypeScript's option, say, refuses the project that extends it too).
  std::set<std::string> own_extending;
  std::set<std::string> own_defaults;
  std::exception_ptr first_failure;
  fs::remove(scip_path);

  auto mark_ran = [&](const std::string& project, auto& self) -> void {
    if (!ran.insert(project).second) return;
    const auto references = tree.references.find(project);
    if (references == tree.references.end()) return;
    for (const std::string& referenced : references->second) self(referenced, self);
  };

  // Indexes the unit `name` tells (the configurations `configs`), or takes
  // what `kept` holds of it; false when its process exited 0 without
  // writing an index (left to the converter).
  int numbered = 0;
  auto index_unit = [&](const std::string& name, const std::vector<fs::path>& configs) {
    const fs::path part = scratch / ("index-" + std::to_string(++numbered) + ".scip");
    const KeptTypeScriptProject* before = nullptr;
    if (kept) {
      const auto found = kept->projects.find(name);
      if (found != kept->projects.end()) before = &found->second;
    }
    if (before &&
        typescript_unit_signature(made.files, name, before->documents) == before->signature) {
      unpacker::unpack_scip_index(before->packed, part);
      made.projects.emplace(name, *before);
    } else {
      Command cmd = indexer_cmd;
      cmd.insert(cmd.end(), {"--output", part.string()});
      for (const fs::path& config : configs) cmd.push_back(config.string());
      tell_indexer_starting(starting);
      try {
        run_step(cmd, tree.root, indexer_cmd[0] + " index", env);
      } catch (const MissingBinaryError&) {
        throw;
      } catch (const IndexingError&) {
        // The indexer removes its output when it indexed nothing.
        if (fs::exists(part)) throw;
        if (!first_failure) first_failure = std::current_exception();
        return true;
      }
      if (!fs::exists(part)) return false;
      std::set<std::string> documents;
      try {
        documents = unpacker::index_document_paths(part);
      } catch (const unpacker::OccurrenceDecodeError& e) {
        throw IndexingError(indexer_cmd[0] +
                            " index wrote an index that cannot be read: " + e.what());
      }
      made.projects.emplace(
          name, KeptTypeScriptProject{typescript_unit_signature(made.files, name, documents),
                                      documents, unpacker::pack_scip_index(part)});
    }
    const std::set<std::string>& documents = made.projects.at(name).documents;
    covered.insert(documents.begin(), documents.end());
    append_file(part, scip_path);
    fs::remove(part);
    return true;
  };

  const bool split = typescript_bytes(tree.root, wanted) >= typescript_split_bytes();
  for (int round = 1;; ++round) {
    std::set<std::string> projects;
    std::map<std::optional<std::string>, std::vector<std::string>> own_groups;
    for (const std::string& file : wanted) {
      if (covered.contains(file) || own_defaults.contains(file)) continue;
      const std::vector<std::string> around = projects_around(file, tree.projects);
      const auto next = std::find_if(around.begin(), around.end(),
                                     [&](const std::string& p) { return !ran.contains(p); });
      if (next != around.end()) {
        projects.insert(*next);
      } else if (around.empty() || !tree.readable_configs.contains(around.back()) ||
                 own_extending.contains(file)) {
        own_groups[std::nullopt].push_back(file);
      } else {
        own_groups[around.back()].push_back(file);
      }
    }
    if (projects.empty() && own_groups.empty()) break;

    // The round's units: each project and each project of our own, or, on
    // a tree too small for a process each to pay, all of them together.
    std::vector<std::pair<std::string, std::vector<fs::path>>> units;
    auto add = [&](std::string name, fs::path config) {
      if (split || units.empty()) {
        units.emplace_back(std::move(name), std::vector{std::move(config)});
      } else {
        units.back().first += "; " + name;
        units.back().second.push_back(std::move(config));
      }
    };
    for (const std::string& project : projects) {
      // One that a project before it references was indexed with it.
      if (ran.contains(project)) continue;
      mark_ran(project, mark_ran);
      add("project " + project, tree.root / project);
    }
    int own = 0;
    for (const auto& [base, files] : own_groups) {
      const fs::path path =
          own_dir / (std::to_string(round) + "-" + std::to_string(++own) + ".json");
      write_tree_file(path, own_project(tree.root, base, files).dump(2));
      (base ? own_extending : own_defaults).insert(files.begin(), files.end());
      std::string name = "own " + base.value_or("") + ":";
      for (const std::string& file : files) name += " " + file;
      add(std::move(name), path);
    }
    for (const auto& [name, configs] : units) {
      if (!index_unit(name, configs)) return made;
    }
  }
  if (fs::exists(scip_path)) return made;
  if (first_failure) std::rethrow_exception(first_failure);
  throw IndexingError(indexer_cmd[0] + " index failed: the repository has no TypeScript file " +
                      "it can index");
}

}  // namespace dravik::foreman
