#include "dravik/foreman/scip/typescript_projects.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <fstream>
#include <optional>
#include <set>
#include <vector>

#include "dravik/base/json.h"
#include "dravik/foreman/index_run.h"
#include "dravik/foreman/scip/scratch_tree.h"
#include "dravik/foreman/steps.h"
#include "dravik/unpacker/decode_occurrences.h"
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

void index_typescript_projects(const TypeScriptScipTree& tree,
                               const declbase::SourceManifest& manifest, const Command& indexer_cmd,
                               const fs::path& scratch, const fs::path& scip_path,
                               const std::map<std::string, std::string>& env) {
  const std::set<std::string> wanted = typescript_files(manifest);
  const fs::path own_dir = scratch / "scip-typescript-projects";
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

    const fs::path part = scratch / ("index-" + std::to_string(round) + ".scip");
    Command cmd = indexer_cmd;
    cmd.insert(cmd.end(), {"--output", part.string()});
    for (const std::string& project : projects) {
      cmd.push_back((tree.root / project).string());
      mark_ran(project, mark_ran);
    }
    int numbered = 0;
    for (const auto& [base, files] : own_groups) {
      const fs::path path =
          own_dir / (std::to_string(round) + "-" + std::to_string(++numbered) + ".json");
      write_tree_file(path, own_project(tree.root, base, files).dump(2));
      cmd.push_back(path.string());
      (base ? own_extending : own_defaults).insert(files.begin(), files.end());
    }
    try {
      run_step(cmd, tree.root, indexer_cmd[0] + " index", env);
    } catch (const MissingBinaryError&) {
      throw;
    } catch (const IndexingError&) {
      // The indexer removes its output when it indexed nothing.
      if (fs::exists(part)) throw;
      if (!first_failure) first_failure = std::current_exception();
      continue;
    }
    // An indexer that exits 0 without writing its output is left to the
    // converter, which reports it.
    if (!fs::exists(part)) return;
    try {
      const std::set<std::string> documents = unpacker::index_document_paths(part);
      covered.insert(documents.begin(), documents.end());
    } catch (const unpacker::OccurrenceDecodeError& e) {
      throw IndexingError(indexer_cmd[0] +
                          " index wrote an index that cannot be read: " + e.what());
    }
    append_file(part, scip_path);
    fs::remove(part);
  }
  if (fs::exists(scip_path)) return;
  if (first_failure) std::rethrow_exception(first_failure);
  throw IndexingError(indexer_cmd[0] + " index failed: the repository has no TypeScript file " +
                      "it can index");
}

}  // namespace dravik::foreman
