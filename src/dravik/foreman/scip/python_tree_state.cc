#include "dravik/foreman/scip/python_tree_state.h"

#include "dravik/base/hash.h"
#include "dravik/declbase/source_file.h"
#include "dravik/foreman/scip/python_parts.h"
#include "dravik/foreman/scip/python_surface.h"

namespace dravik::foreman {
namespace {

namespace fs = std::filesystem;

// The text of the tree's file `name` with every mention of the tree's own
// location taken out (it lies in the run's scratch directory); "" when the
// tree has no such file.
std::string setting_text(const PythonScipTree& tree, const std::string& name) {
  // A missing settings file contributes the same text as an empty one.
  if (!fs::exists(tree.root / name)) return "";
  std::string text = declbase::detail::read_file_bytes(tree.root / name);
  const std::string location = tree.root.string();
  // Erasing every occurrence keeps the digest equal across runs whose scratch directories differ.
  // The search resumes at the erase point, since the text after the erased location has shifted
  // there.
  for (std::size_t at = text.find(location); at != std::string::npos;
       at = text.find(location, at)) {
    text.erase(at, location.size());
  }
  return text;
}

std::string setup_digest(const PythonScipTree& tree, const declbase::SourceManifest& manifest,
                         const std::string& environment) {
  Sha256 digest;
  for (const std::string& part :
       {setting_text(tree, "pyrightconfig.json"), setting_text(tree, "pyproject.toml"),
        tree.project_name.value_or(""), tree.project_version.value_or(""), environment}) {
    // Each part is hashed on its own before it goes into the digest, so part boundaries cannot
    // blur: name "ab" with version "c" differs from name "a" with version "bc".
    digest.update(sha256_hex(part));
  }
  for (const declbase::CapturedFile& entry : manifest.entries) {
    // Only in-scope py.typed markers count, with path and hash separated by NUL, so adding,
    // removing or changing a marker changes the setup digest.
    if (entry.in_scope && fs::path(entry.file_path).filename() == "py.typed") {
      digest.update(entry.file_path + '\0' + entry.file_hash.value_or("") + '\n');
    }
  }
  return digest.hex_digest();
}

}  // namespace

PythonTreeState read_python_tree_state(const PythonScipTree& tree,
                                       const declbase::SourceManifest& manifest,
                                       const std::string& environment,
                                       const std::map<std::string, PythonFileState>* previous,
                                       syntax::ParserPool& pool) {
  PythonTreeState state;
  state.record.setup = setup_digest(tree, manifest, environment);
  for (const std::string& file : python_files_of_tree(tree.root)) {
    std::string text = declbase::detail::read_file_bytes(tree.root / file);
    PythonFileState file_state{sha256_hex(text), ""};
    const PythonFileState* before = nullptr;
    if (previous) {
      const auto found = previous->find(file);
      if (found != previous->end()) before = &found->second;
    }
    if (before && before->content == file_state.content) {
      file_state.stand_in = before->stand_in;
    } else {
      std::string stand_in = python_stand_in(pool, text);
      file_state.stand_in = sha256_hex(stand_in);
      state.stand_ins.emplace(file, std::move(stand_in));
    }
    state.record.files.emplace(file, std::move(file_state));
    state.texts.emplace(file, std::move(text));
  }
  return state;
}

}  // namespace dravik::foreman
