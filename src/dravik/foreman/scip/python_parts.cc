#include "dravik/foreman/scip/python_parts.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <set>
#include <string_view>
#include <thread>
#include <unordered_set>

#include "dravik/base/error.h"
#include "dravik/base/json.h"
#include "dravik/base/process.h"
#include "dravik/base/text.h"
#include "dravik/declbase/source_file.h"
#include "dravik/foreman/scip/python3_output.h"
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
  const std::optional<std::string> printed = python3_output(
      "import sys\nprint('python%d.%d' % sys.version_info[:2])\nfor p in sys.path:\n"
      "    p and print(p)");
  if (!printed) return std::nullopt;
  std::vector<std::string> lines = text::splitlines(process::decode_output(*printed));
  if (lines.empty() || !lines.front().starts_with("python3.")) return std::nullopt;
  // pyright finds a virtual environment's packages under lib/python3.<minor>.
  Interpreter found{std::string(ENVIRONMENT) + "/lib/" + lines.front() + "/site-packages", {}};
  for (auto line = lines.begin() + 1; line != lines.end(); ++line) {
    if (!line->empty()) found.paths.push_back(*line);
  }
  return found;
}

// The settings' relative "extraPaths", in order.
std::vector<std::string> relative_extra_paths(const Json& settings) {
  std::vector<std::string> paths;
  if (settings.contains("extraPaths") && settings["extraPaths"].is_array()) {
    for (const Json& entry : settings["extraPaths"]) {
      if (entry.is_string() && !fs::path(entry.get<std::string>()).is_absolute()) {
        paths.push_back(entry.get<std::string>());
      }
    }
  }
  return paths;
}

// The names a module of the tree `files` takes at the top of the search
// paths: the first component of each file under the tree's root and under
// each of `roots`, without its suffix.
std::set<std::string> own_top_level_names(const std::vector<std::string>& files,
                                          const std::vector<std::string>& roots) {
  std::set<std::string> names;
  for (const std::string& file : files) {
    std::string_view rest = file;
    for (const std::string& root : roots) {
      if (file.starts_with(root + "/")) rest = std::string_view(file).substr(root.size() + 1);
    }
    const std::string_view first = rest.substr(0, rest.find('/'));
    names.emplace(first.substr(0, first.find('.')));
    names.emplace(file.substr(0, file.find('/')));
  }
  return names;
}

// Lays out <installed>: a link to each entry of the directories of
// `paths` (the first of a name wins), except those that name one of
// `hidden` (a package or module, its installed copy); returns the .pth
// lines for them: <installed>, then the paths that are no directory (a
// zipped standard library).
std::string lay_out_installed(const fs::path& installed, const std::vector<std::string>& paths,
                              const std::set<std::string>& hidden) {
  fs::create_directories(installed);
  std::string lines = installed.string() + "\n";
  for (const std::string& path : paths) {
    std::error_code error;
    if (!fs::is_directory(path, error)) {
      lines += path + "\n";
      continue;
    }
    for (const auto& entry : fs::directory_iterator(path, error)) {
      const std::string name = entry.path().filename().string();
      if (hidden.contains(name.substr(0, name.find('.')))) continue;
      std::error_code exists;
      if (fs::exists(fs::symlink_status(installed / name, exists))) continue;
      fs::create_symlink(entry.path(), installed / name);
    }
  }
  return lines;
}

// Lays out the directory `dir` that indexes `group` (see the header), but
// for the stand-ins.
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

// A run of files [begin, end) of the path-ordered list, kept in one group.
struct Unit {
  std::size_t begin;
  std::size_t end;
  std::uintmax_t bytes;
};

// The folder component of `file` that follows its first `depth` bytes
// (those of the folder being cut, with its "/"), with the "/" after it;
// empty when `file` lies directly in that folder.
std::string_view child_folder(const std::string& file, std::size_t depth) {
  const std::size_t slash = file.find('/', depth);
  return slash == std::string::npos ? std::string_view{}
                                    : std::string_view(file).substr(depth, slash + 1 - depth);
}

// Cuts files [begin, end), which share their first `depth` bytes (a folder
// and its "/"), into units of at most `cap` bytes where it can: runs of
// neighbouring files and whole subfolders up to `cap`; a subfolder over
// `cap` is cut the same way; a single file over `cap` is a unit alone.
void cut_into_units(const std::vector<std::string>& files, const std::vector<std::uintmax_t>& sizes,
                    std::size_t begin, std::size_t end, std::size_t depth, std::uintmax_t cap,
                    std::vector<Unit>& units) {
  Unit run{begin, begin, 0};
  auto flush = [&](std::size_t at) {
    if (run.end > run.begin) units.push_back(run);
    run = Unit{at, at, 0};
  };
  std::size_t i = begin;
  while (i < end) {
    // The next child: one file, or a whole subfolder.
    const std::string_view folder = child_folder(files[i], depth);
    std::size_t child_end = i + 1;
    std::uintmax_t bytes = sizes[i];
    if (!folder.empty()) {
      while (child_end < end && child_folder(files[child_end], depth) == folder) {
        bytes += sizes[child_end++];
      }
    }
    if (run.bytes + bytes > cap) flush(i);
    if (bytes > cap && !folder.empty()) {
      cut_into_units(files, sizes, i, child_end, depth + folder.size(), cap, units);
      run = Unit{child_end, child_end, 0};
    } else {
      run.end = child_end;
      run.bytes += bytes;
    }
    i = child_end;
  }
  flush(end);
}

// Rethrows the first failure of a group that says something about its
// inputs, else the first failure (a group killed by a signal).
void rethrow_telling_failure(const std::vector<std::exception_ptr>& failures) {
  std::exception_ptr first;
  for (const std::exception_ptr& failure : failures) {
    if (!failure) continue;
    try {
      std::rethrow_exception(failure);
    } catch (const StepFailedError& e) {
      if (!e.signal()) throw;
    } catch (...) {
      throw;
    }
    if (!first) first = failure;
  }
  if (first) std::rethrow_exception(first);
}

}  // namespace

int python_scip_part_count(std::uintmax_t python_bytes, int cores, std::uint64_t memory_budget) {
  if (python_bytes < PYTHON_SPLIT_BYTES) return 1;
  const std::uintmax_t by_bytes =
      (python_bytes + PYTHON_BYTES_PER_PART - 1) / PYTHON_BYTES_PER_PART;
  const std::uint64_t by_memory = memory_budget / PYTHON_PART_MEMORY;
  const std::uint64_t parts = std::min<std::uint64_t>(
      {by_bytes, by_memory, static_cast<std::uint64_t>(std::max(cores, 1))});
  return static_cast<int>(std::max<std::uint64_t>(parts, 1));
}

std::uintmax_t python_size_class(std::uintmax_t bytes) {
  // 2^(k/4) for k = 0..3, in 1/1024ths.
  constexpr std::uintmax_t STEPS[] = {1024, 1218, 1448, 1722};
  std::uintmax_t power = 1;
  while (power * 2 <= bytes) power *= 2;
  for (const std::uintmax_t step : STEPS) {
    const std::uintmax_t size = (power * step + 1023) / 1024;
    if (size >= bytes) return size;
  }
  return power * 2;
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
    const std::vector<std::string>& files, int count,
    const std::function<std::uintmax_t(const std::string&)>& size_of) {
  std::vector<std::uintmax_t> sizes;
  std::uintmax_t total = 0;
  for (const std::string& file : files) total += sizes.emplace_back(size_of(file) + 1);
  const std::size_t groups_wanted = static_cast<std::size_t>(std::max(count, 1));
  const std::uintmax_t cap =
      std::max<std::uintmax_t>(total / (groups_wanted * PYTHON_UNITS_PER_GROUP), 1);
  std::vector<Unit> units;
  cut_into_units(files, sizes, 0, files.size(), 0, cap, units);

  struct Group {
    std::vector<std::string> files;
    std::uintmax_t bytes = 0;
  };
  std::vector<Group> groups(groups_wanted);
  // In path order, so that each folder's units are dealt out over the
  // groups in turn.
  for (const Unit& unit : units) {
    Group& lightest =
        *std::min_element(groups.begin(), groups.end(),
                          [](const auto& a, const auto& b) { return a.bytes < b.bytes; });
    lightest.files.insert(lightest.files.end(), files.begin() + unit.begin,
                          files.begin() + unit.end);
    lightest.bytes += unit.bytes;
  }
  std::erase_if(groups, [](const Group& group) { return group.files.empty(); });
  std::stable_sort(groups.begin(), groups.end(),
                   [](const Group& a, const Group& b) { return a.bytes > b.bytes; });
  std::vector<std::vector<std::string>> out;
  for (Group& group : groups) out.push_back(std::move(group.files));
  return out;
}

bool run_python_scip_parts(const fs::path& tree, const declbase::SourceManifest& manifest,
                           const std::vector<std::vector<std::string>>& groups, int processes,
                           const std::vector<std::string>& indexer,
                           const std::map<std::string, std::string>& env,
                           const std::vector<fs::path>& outputs, const StandInOf& stand_in_of) {
  Json settings =
      Json::parse(declbase::detail::read_file_bytes(tree / "pyrightconfig.json"), nullptr, false);
  if (!settings.is_object() || settings.contains("venvPath") || settings.contains("venv")) {
    return false;
  }
  const std::optional<Interpreter> python = interpreter();
  if (!python) return false;

  const std::vector<std::string> files = python_files_of_tree(tree);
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
  // What is installed, without the project's own modules: python3 may
  // hold an installed copy of the project, which the indexer would find
  // before the tree's own copy.
  const std::vector<std::string> extra_paths = relative_extra_paths(settings);
  std::map<std::string, std::string> stand_ins;
  if (stand_in_of) {
    for (const std::string& file : files) stand_ins.emplace(file, stand_in_of(file));
  }
  const std::string installed_pth =
      lay_out_installed(root / "installed", python->paths, own_top_level_names(files, extra_paths));
  std::vector<fs::path> dirs;
  std::vector<unpacker::IndexPart> written;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const fs::path dir = root / std::to_string(i);
    const fs::path site_packages = dir / python->site_packages;
    std::string pth;
    for (const std::string& extra : extra_paths) {
      pth += (site_packages / extra).lexically_normal().string() + "\n";
    }
    lay_out_part(dir, site_packages, tree, settings, groups[i], files, markers,
                 pth + installed_pth);
    // The stand-ins of the files of other groups.
    const std::set<std::string> held(groups[i].begin(), groups[i].end());
    std::unordered_set<std::string> left_out;
    for (const auto& [file, text] : stand_ins) {
      if (held.contains(file)) continue;
      write_tree_file(dir / file, text);
      left_out.insert(file);
    }
    dirs.push_back(dir);
    written.emplace_back(root / (std::to_string(i) + ".scip"), std::move(left_out));
  }

  // Each process takes the next group until none is left or one failed.
  std::vector<std::exception_ptr> failures(groups.size());
  std::atomic<std::size_t> next = 0;
  std::atomic<bool> failed = false;
  {
    std::vector<std::jthread> running;
    const std::size_t count =
        std::min(groups.size(), static_cast<std::size_t>(std::max(processes, 1)));
    for (std::size_t worker = 0; worker < count; ++worker) {
      running.emplace_back([&] {
        for (std::size_t i = next++; i < groups.size() && !failed; i = next++) {
          try {
            std::vector<std::string> cmd = indexer;
            cmd.insert(cmd.end(), {"--output", written[i].path.string()});
            run_step(cmd, dirs[i], indexer[0] + " index", env);
          } catch (...) {
            failures[i] = std::current_exception();
            failed = true;
          }
        }
      });
    }
  }
  rethrow_telling_failure(failures);
  for (std::size_t i = 0; i < groups.size(); ++i) {
    unpacker::merge_scip_indexes({written[i]}, outputs.at(i));
  }
  return true;
}

}  // namespace dravik::foreman
