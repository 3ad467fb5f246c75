#include "dravik/foreman/scip/python_parts.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>

#include "dravik/base/error.h"
#include "dravik/base/json.h"
#include "dravik/base/process.h"
#include "dravik/base/text.h"
#include "dravik/declbase/source_file.h"
#include "dravik/foreman/scip/scratch_tree.h"
#include "dravik/foreman/steps.h"
#include "dravik/unpacker/index_merge.h"

namespace dravik::foreman {
namespace {

namespace fs = std::filesystem;

// Where a part keeps its environment, relative to its directory.
constexpr const char* ENVIRONMENT = ".dravik-env";

bool is_python_source(const std::string& path) {
  return path.ends_with(".py") || path.ends_with(".pyi");
}

// What a part's environment takes from python3.
struct Interpreter {
  std::string site_packages;       // relative to the environment: lib/python3.<minor>/site-packages
  std::vector<std::string> paths;  // the directories of its sys.path, in order
};

// python3's version and sys.path; nullopt when python3 cannot tell them.
std::optional<Interpreter> interpreter() {
  process::RunOptions options;
  options.timeout = std::chrono::seconds(60);
  process::ProcessResult result;
  try {
    result = process::run(
        {"python3", "-c",
         "import sys\nprint('python%d.%d' % sys.version_info[:2])\nfor p in sys.path:\n"
         "    p and print(p)"},
        options);
  } catch (const process::ProgramNotFound&) {
    return std::nullopt;
  }
  if (result.exit_code != 0 || result.timed_out) return std::nullopt;
  std::vector<std::string> lines = text::splitlines(process::decode_output(result.stdout_data));
  if (lines.empty() || !lines.front().starts_with("python3.")) return std::nullopt;
  // pyright finds a virtual environment's packages under lib/python3.<minor>.
  Interpreter found{std::string(ENVIRONMENT) + "/lib/" + lines.front() + "/site-packages", {}};
  for (auto line = lines.begin() + 1; line != lines.end(); ++line) {
    if (!line->empty()) found.paths.push_back(*line);
  }
  return found;
}

// The .pth lines of a part's environment: the settings' relative
// extraPaths inside site-packages, then `installed`.
std::string path_file(const Json& settings, const fs::path& site_packages,
                      const std::vector<std::string>& installed) {
  std::string lines;
  if (settings.contains("extraPaths") && settings["extraPaths"].is_array()) {
    for (const Json& entry : settings["extraPaths"]) {
      if (entry.is_string() && !fs::path(entry.get<std::string>()).is_absolute()) {
        lines += (site_packages / entry.get<std::string>()).lexically_normal().string() + "\n";
      }
    }
  }
  for (const std::string& path : installed) lines += path + "\n";
  return lines;
}

// Lays out part directory `dir` for `group` (see the header).
void lay_out_part(const fs::path& dir, const fs::path& site_packages, const fs::path& tree,
                  const Json& settings, const std::vector<std::string>& group,
                  const std::vector<std::string>& files,
                  const std::map<std::string, fs::path>& markers, const std::string& pth) {
  for (const std::string& file : group) place_file(dir / file, tree / file);
  for (const std::string& file : files) place_file(site_packages / file, tree / file);
  for (const auto& [path, copy] : markers) place_file(site_packages / path, copy);
  if (fs::exists(tree / "pyproject.toml"))
    place_file(dir / "pyproject.toml", tree / "pyproject.toml");
  write_tree_file(site_packages / "dravik-paths.pth", pth);
  Json part = settings;
  part["include"] = group;
  part["venvPath"] = ".";
  part["venv"] = ENVIRONMENT;
  write_tree_file(dir / "pyrightconfig.json", part.dump(2));
}

}  // namespace

int python_scip_part_count(std::size_t python_files, int cores, std::uint64_t memory_budget) {
  const std::size_t by_files = (python_files + PYTHON_FILES_PER_PART - 1) / PYTHON_FILES_PER_PART;
  const std::uint64_t by_memory = memory_budget / PYTHON_PART_MEMORY;
  const std::uint64_t parts = std::min<std::uint64_t>(
      {by_files, by_memory, static_cast<std::uint64_t>(std::max(cores, 1))});
  return static_cast<int>(std::max<std::uint64_t>(parts, 1));
}

std::vector<std::string> python_files_of_tree(const fs::path& tree) {
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(tree)) {
    if (!entry.is_regular_file()) continue;
    const std::string path = entry.path().lexically_relative(tree).string();
    if (is_python_source(path)) files.push_back(path);
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::vector<std::string>> split_into_groups(
    const std::vector<std::string>& files, int parts,
    const std::function<std::uintmax_t(const std::string&)>& size_of) {
  std::vector<std::uintmax_t> sizes;
  std::uintmax_t total = 0;
  for (const std::string& file : files) total += sizes.emplace_back(size_of(file) + 1);
  std::vector<std::vector<std::string>> groups;
  std::uintmax_t before = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    // A file joins the group its middle falls in.
    const std::uintmax_t middle = before + sizes[i] / 2;
    const std::size_t group =
        std::min<std::size_t>(static_cast<std::size_t>(middle * parts / total), parts - 1);
    if (groups.empty() || group >= groups.size()) groups.emplace_back();
    groups.back().push_back(files[i]);
    before += sizes[i];
  }
  return groups;
}

bool run_python_scip_parts(const fs::path& tree, const declbase::SourceManifest& manifest,
                           const std::vector<std::vector<std::string>>& groups,
                           const std::vector<std::string>& indexer,
                           const std::map<std::string, std::string>& env, const fs::path& output) {
  Json settings =
      Json::parse(declbase::detail::read_file_bytes(tree / "pyrightconfig.json"), nullptr, false);
  if (!settings.is_object() || settings.contains("venvPath") || settings.contains("venv")) {
    return false;
  }
  const std::optional<Interpreter> python = interpreter();
  if (!python) return false;

  std::vector<std::string> files;
  for (const auto& group : groups) files.insert(files.end(), group.begin(), group.end());
  // The repository's py.typed markers (by path, with their captured copy):
  // without them an installed copy of a package, which has one, would win
  // over the repository's own.
  std::map<std::string, fs::path> markers;
  for (const declbase::CapturedFile& entry : manifest.entries) {
    if (entry.in_scope && entry.source_path && fs::path(entry.file_path).filename() == "py.typed") {
      markers.emplace(entry.file_path, *entry.source_path);
    }
  }
  const fs::path root = tree.parent_path() / "scip-python-parts";
  std::vector<fs::path> dirs;
  std::vector<fs::path> outputs;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const fs::path dir = root / std::to_string(i);
    const fs::path site_packages = dir / python->site_packages;
    lay_out_part(dir, site_packages, tree, settings, groups[i], files, markers,
                 path_file(settings, site_packages, python->paths));
    dirs.push_back(dir);
    outputs.push_back(root / (std::to_string(i) + ".scip"));
  }

  // Every part runs to its end, also when another fails; the first failure
  // (in part order) is then raised.
  std::vector<std::exception_ptr> failures(groups.size());
  {
    std::vector<std::jthread> running;
    for (std::size_t i = 0; i < groups.size(); ++i) {
      running.emplace_back([&, i] {
        try {
          std::vector<std::string> cmd = indexer;
          cmd.insert(cmd.end(), {"--output", outputs[i].string()});
          run_step(cmd, dirs[i], indexer[0] + " index", env);
        } catch (...) {
          failures[i] = std::current_exception();
        }
      });
    }
  }
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
  unpacker::merge_scip_indexes(outputs, output);
  return true;
}

}  // namespace dravik::foreman
