#include "dravik/foreman/scip/python_tree.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <variant>

#include "dravik/base/error.h"
#include "dravik/base/process.h"
#include "dravik/base/text.h"
#include "dravik/declbase/manifest.h"
#include "dravik/foreman/scip/python_import_roots.h"
#include "dravik/foreman/scip/scratch_tree.h"

namespace dravik::foreman {
namespace {

namespace fs = std::filesystem;

// The largest stub of the working tree copied into the tree.
constexpr std::size_t MAX_COPIED_BYTES = std::size_t{64} << 20;

// Configuration files scip-python looks for, in its order of preference.
constexpr const char* JSON_CONFIGS[] = {"scip-pyrightconfig.json", "pyrightconfig.json"};
constexpr const char* PYPROJECT = "pyproject.toml";
constexpr const char* SETUP_CFG = "setup.cfg";

// Prints what the project's settings say for the tree, as one JSON object:
//   "pyright": the [tool.pyright] table of the TOML file after "--pyright"
//     (null when it has none);
//   "package_dirs": the directories that the setuptools settings of the
//     pyproject.toml after "--package-dirs" and of the setup.cfg after
//     "--setup-cfg" import packages from (package-dir, packages.find's
//     where), in that order; a setting that cannot be read gives none;
//   "stdlib": the names of the standard library's top-level modules, with
//     "--stdlib";
//   "project": the project's name and version (each a text or null): those
//     of [project] of the pyproject.toml after "--project-toml", else of
//     its [tool.poetry], else of [metadata] of the setup.cfg after
//     "--project-cfg" (a version there that setuptools reads from
//     elsewhere, "attr:" or "file:", counts as none); a file that cannot be
//     read gives none.
// A pyproject.toml that is read for "pyright" and does not parse fails the
// script: one line on standard error.
constexpr const char* READ_PROJECT_SETTINGS = R"(import json, sys

def load_toml(path):
    try:
        import tomllib
    except ImportError:
        import tomli as tomllib
    with open(path, "rb") as f:
        return tomllib.load(f)

def mapped_roots(mapping):
    roots = []
    for package, directory in mapping.items():
        if not isinstance(package, str) or not isinstance(directory, str):
            continue
        directory = directory.strip().rstrip("/")
        tail = "/" + package.strip().replace(".", "/")
        if not package.strip():
            roots.append(directory)
        elif directory.endswith(tail):
            roots.append(directory[: -len(tail)])
    return roots

def listed(value):
    if isinstance(value, str):
        return [value]
    return [v for v in value if isinstance(v, str)] if isinstance(value, list) else []

def pyproject_dirs(document):
    tool = document.get("tool")
    setuptools = tool.get("setuptools") if isinstance(tool, dict) else None
    if not isinstance(setuptools, dict):
        return []
    package_dir = setuptools.get("package-dir")
    roots = mapped_roots(package_dir) if isinstance(package_dir, dict) else []
    packages = setuptools.get("packages")
    find = packages.get("find") if isinstance(packages, dict) else None
    return roots + (listed(find.get("where")) if isinstance(find, dict) else [])

def setup_cfg_dirs(path):
    import configparser
    config = configparser.ConfigParser(interpolation=None)
    config.read(path, encoding="utf-8")
    mapping = {}
    for line in config.get("options", "package_dir", fallback="").splitlines():
        if "=" in line:
            package, directory = line.split("=", 1)
            mapping[package.strip()] = directory.strip()
    where = config.get("options.packages.find", "where", fallback="").split()
    return mapped_roots(mapping) + where

def hatch_version(path, source):
    # hatch's own pattern for a version kept in a file of the project.
    import os, re
    with open(os.path.join(os.path.dirname(path), source), encoding="utf-8") as f:
        found = re.search(r"""(?im)^(__version__|VERSION) *= *(['"])v?(?P<version>.+?)\2""", f.read())
    return {"version": found.group("version")} if found else None

def toml_project(path):
    document = load_toml(path)
    tables = [document.get("project")]
    tool = document.get("tool")
    if isinstance(tool, dict):
        tables.append(tool.get("poetry"))
        hatch = tool.get("hatch")
        source = hatch.get("version") if isinstance(hatch, dict) else None
        if isinstance(source, dict) and isinstance(source.get("path"), str):
            tables.append(hatch_version(path, source["path"]))
    return [t for t in tables if isinstance(t, dict)]

def cfg_project(path):
    import configparser
    config = configparser.ConfigParser(interpolation=None)
    config.read(path, encoding="utf-8")
    if not config.has_section("metadata"):
        return []
    metadata = dict(config.items("metadata"))
    version = metadata.get("version", "").strip()
    if version.startswith(("attr:", "file:")):
        metadata.pop("version")
    return [{k: v.strip() for k, v in metadata.items()}]

args = sys.argv[1:]
def argument(flag):
    return args[args.index(flag) + 1] if flag in args else None

out = {"pyright": None, "package_dirs": [], "stdlib": []}
try:
    path = argument("--pyright")
    if path is not None:
        tool = load_toml(path).get("tool")
        out["pyright"] = tool.get("pyright") if isinstance(tool, dict) else None
except Exception as e:
    print(f"{type(e).__name__}: {e}", file=sys.stderr)
    sys.exit(1)
for flag, read in (("--package-dirs", lambda p: pyproject_dirs(load_toml(p))),
                   ("--setup-cfg", setup_cfg_dirs)):
    try:
        if argument(flag) is not None:
            out["package_dirs"] += read(argument(flag))
    except Exception:
        pass
project = {"name": None, "version": None}
for flag, read in (("--project-toml", toml_project), ("--project-cfg", cfg_project)):
    try:
        tables = read(argument(flag)) if argument(flag) is not None else []
    except Exception:
        tables = []
    for table in tables:
        for key in project:
            if project[key] is None and isinstance(table.get(key), str) and table[key]:
                project[key] = table[key]
out["project"] = project
if "--stdlib" in args:
    names = getattr(sys, "stdlib_module_names", None)
    out["stdlib"] = sorted(names) if names is not None else None
json.dump(out, sys.stdout, default=str)
)";

// True when `text` holds a \u or \U escape, which a quoted TOML key may
// spell any name with.
bool has_unicode_escape(const std::string& text) {
  return text.find("\\u") != std::string::npos || text.find("\\U") != std::string::npos;
}

// False when the TOML text `toml` cannot hold a [tool.pyright] table: it
// never names pyright, not even through an escape.
bool may_hold_pyright_table(const std::string& toml) {
  return toml.find("pyright") != std::string::npos || has_unicode_escape(toml);
}

// False when the settings text `text` (pyproject.toml or setup.cfg) names no
// directory packages are imported from.
bool may_name_package_dirs(const std::string& text) {
  return text.find("package-dir") != std::string::npos ||
         text.find("package_dir") != std::string::npos || text.find("where") != std::string::npos ||
         has_unicode_escape(text);
}

// False when the settings text `text` (pyproject.toml or setup.cfg) cannot
// name the project.
bool may_name_project(const std::string& text) {
  return text.find("name") != std::string::npos || has_unicode_escape(text);
}

// The longest project name or version given to the indexer, which writes
// both into every symbol.
constexpr std::size_t MAX_PROJECT_FIELD = 128;

bool is_ascii_alnum(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// A name as packaging allows it: letters, digits, ".", "_" and "-", starting
// and ending with a letter or digit.
bool is_project_name(const std::string& name) {
  return !name.empty() && name.size() <= MAX_PROJECT_FIELD && is_ascii_alnum(name.front()) &&
         is_ascii_alnum(name.back()) && std::all_of(name.begin(), name.end(), [](char c) {
           return is_ascii_alnum(c) || c == '.' || c == '_' || c == '-';
         });
}

// A name as packaging allows it but longer than MAX_PROJECT_FIELD, cut to
// that length (and to a letter or digit at its end); nullopt for any other
// value.
std::optional<std::string> capped_project_name(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  std::string name = value.get<std::string>();
  if (name.size() <= MAX_PROJECT_FIELD) return std::nullopt;
  name.resize(MAX_PROJECT_FIELD);
  while (!name.empty() && !is_ascii_alnum(name.back())) name.pop_back();
  if (!is_project_name(name) ||
      !std::all_of(value.get_ref<const std::string&>().begin(),
                   value.get_ref<const std::string&>().end(),
                   [](char c) { return is_ascii_alnum(c) || c == '.' || c == '_' || c == '-'; })) {
    return std::nullopt;
  }
  return name;
}

// A version of visible ASCII characters.
bool is_project_version(const std::string& version) {
  return !version.empty() && version.size() <= MAX_PROJECT_FIELD &&
         std::all_of(version.begin(), version.end(), [](char c) { return c > ' ' && c < 0x7f; });
}

// The text of `value` when it is one and `valid` accepts it.
std::optional<std::string> valid_text(const Json& value, bool (*valid)(const std::string&)) {
  if (!value.is_string() || !valid(value.get<std::string>())) return std::nullopt;
  return value.get<std::string>();
}

bool is_python_source(const std::string& path) {
  return path.ends_with(".py") || path.ends_with(".pyi");
}

// What python3 is asked to read, by READ_PROJECT_SETTINGS' flags.
struct SettingsQuery {
  std::optional<fs::path> pyright;       // the pyproject.toml to take [tool.pyright] from
  std::optional<fs::path> package_dirs;  // the pyproject.toml to take setuptools dirs from
  std::optional<fs::path> setup_cfg;
  std::optional<fs::path> project_toml;  // the pyproject.toml to take the name and version from
  std::optional<fs::path> project_cfg;   // the setup.cfg to take them from
  bool stdlib = false;

  bool empty() const {
    return !pyright && !package_dirs && !setup_cfg && !project_toml && !project_cfg && !stdlib;
  }
};

// What python3 read: READ_PROJECT_SETTINGS' object, or why it could not.
std::variant<Json, std::string> read_project_settings(const SettingsQuery& query) {
  std::vector<std::string> argv = {"python3", "-c", READ_PROJECT_SETTINGS};
  for (const auto& [flag, path] :
       {std::pair{"--pyright", query.pyright}, std::pair{"--package-dirs", query.package_dirs},
        std::pair{"--setup-cfg", query.setup_cfg}, std::pair{"--project-toml", query.project_toml},
        std::pair{"--project-cfg", query.project_cfg}}) {
    if (path) argv.insert(argv.end(), {flag, path->string()});
  }
  if (query.stdlib) argv.push_back("--stdlib");
  process::RunOptions options;
  options.timeout = std::chrono::seconds(60);
  process::ProcessResult result;
  try {
    result = process::run(argv, options);
  } catch (const process::ProgramNotFound&) {
    return std::string("python3 not found on PATH");
  }
  if (result.exit_code != 0 || result.timed_out) {
    const std::string error = text::strip(process::decode_output(result.stderr_data));
    return error.empty() ? "python3 exited with status " + std::to_string(result.exit_code) : error;
  }
  Json read = Json::parse(result.stdout_data, nullptr, false);
  if (!read.is_object()) return std::string("python3 printed no JSON");
  return read;
}

std::vector<std::string> string_list(const Json& value) {
  std::vector<std::string> out;
  if (!value.is_array()) return out;
  for (const Json& item : value) {
    if (item.is_string()) out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace

Json widened_pyright_settings(Json settings, const fs::path& tree, const fs::path& repo_path,
                              const std::vector<std::string>& import_roots) {
  // A relative path setting, made absolute inside the repository when
  // `always`, or when it names nothing in the tree.
  auto anchor = [&](Json& value, bool always) {
    if (!value.is_string()) return;
    const std::string path = value.get<std::string>();
    if (path.empty() || path.starts_with("~") || fs::path(path).is_absolute()) return;
    std::error_code ignored;
    if (!always && fs::exists(tree / path, ignored)) return;
    fs::path anchored = (repo_path / path).lexically_normal();
    if (!anchored.has_filename()) anchored = anchored.parent_path();
    value = anchored.string();
  };
  auto anchor_paths = [&](Json& object) {
    // Virtual environments are never part of the tree.
    if (object.contains("venvPath")) anchor(object["venvPath"], true);
    for (const char* key : {"stubPath", "typeshedPath"}) {
      if (object.contains(key)) anchor(object[key], false);
    }
    if (object.contains("extraPaths") && object["extraPaths"].is_array()) {
      for (Json& entry : object["extraPaths"]) anchor(entry, false);
    }
  };
  // The project's own search paths first, then the import roots it lacks.
  auto add_roots = [&](Json& extra_paths) {
    for (const std::string& root : import_roots) {
      if (std::find(extra_paths.begin(), extra_paths.end(), Json(root)) == extra_paths.end()) {
        extra_paths.push_back(root);
      }
    }
  };
  settings["include"] = Json::array({"."});
  // pyright excludes dot-directories (".github/") unless the settings name
  // excludes of their own; this one names nothing the tree holds.
  settings["exclude"] = Json::array({"**/__pycache__"});
  anchor_paths(settings);
  if (!settings.contains("extraPaths")) settings["extraPaths"] = Json::array();
  if (settings["extraPaths"].is_array()) add_roots(settings["extraPaths"]);
  if (settings["extraPaths"].empty()) settings.erase("extraPaths");
  if (settings.contains("executionEnvironments") && settings["executionEnvironments"].is_array()) {
    for (Json& environment : settings["executionEnvironments"]) {
      if (!environment.is_object()) continue;
      anchor_paths(environment);
      // An environment without extraPaths of its own takes the ones above.
      if (environment.contains("extraPaths") && environment["extraPaths"].is_array()) {
        add_roots(environment["extraPaths"]);
      }
    }
  }
  return settings;
}

PythonScipTree build_python_scip_tree(const fs::path& repo_path,
                                      const declbase::SourceManifest& manifest,
                                      const fs::path& scratch) {
  PythonScipTree tree{scratch / "scip-python", std::nullopt};
  fs::create_directories(tree.root);
  std::optional<std::string> json_config;  // the first of JSON_CONFIGS that is tracked
  bool has_pyproject = false;
  bool has_setup_cfg = false;
  std::vector<std::string> python_files;
  for (const declbase::CapturedFile& entry : manifest.entries) {
    if (!entry.in_scope) continue;
    const std::string& path = entry.file_path;
    if (is_python_source(path)) {
      // A source over the syntax layer's size limit is left out as it is
      // there; a stub it does not parse is copied from the working tree.
      if (entry.source_path) {
        place_file(tree.root / path, *entry.source_path);
      } else if (entry.language && !entry.file_hash) {
        // What holds no regular file the run has told of already.
        if (!entry.reason || !entry.reason->starts_with(declbase::NOT_REGULAR_REASON)) {
          tree.left_out.push_back(path);
        }
        continue;
      } else if (auto bytes = read_tracked(repo_path, path, MAX_COPIED_BYTES)) {
        write_tree_file(tree.root / path, *bytes);
      } else {
        continue;
      }
      python_files.push_back(path);
    } else if (path == PYPROJECT) {
      has_pyproject = true;
    } else if (path == SETUP_CFG) {
      has_setup_cfg = true;
    } else if (path == JSON_CONFIGS[0] || (path == JSON_CONFIGS[1] && !json_config)) {
      json_config = path;
    }
  }

  SettingsQuery query;
  std::optional<std::string> pyproject;
  if (has_pyproject) {
    pyproject = read_tracked(repo_path, PYPROJECT, declbase::MAX_SOURCE_BYTES);
    if (pyproject) {
      write_tree_file(tree.root / PYPROJECT, *pyproject);
      if (!json_config && may_hold_pyright_table(*pyproject)) query.pyright = tree.root / PYPROJECT;
      if (may_name_package_dirs(*pyproject)) query.package_dirs = tree.root / PYPROJECT;
    }
  }
  if (pyproject && may_name_project(*pyproject)) query.project_toml = tree.root / PYPROJECT;
  if (has_setup_cfg) {
    // Beside the tree: the indexer has no use for it.
    const auto setup_cfg = read_tracked(repo_path, SETUP_CFG, declbase::MAX_SOURCE_BYTES);
    if (setup_cfg) write_tree_file(scratch / SETUP_CFG, *setup_cfg);
    if (setup_cfg && may_name_package_dirs(*setup_cfg)) query.setup_cfg = scratch / SETUP_CFG;
    if (setup_cfg && may_name_project(*setup_cfg)) query.project_cfg = scratch / SETUP_CFG;
  }
  query.stdlib = has_package_folders(python_files);
  const std::variant<Json, std::string> project =
      query.empty() ? std::variant<Json, std::string>(Json::object())
                    : read_project_settings(query);
  const Json* read = std::get_if<Json>(&project);

  Json settings = Json::object();
  if (json_config) {
    const std::optional<std::string> bytes =
        read_tracked(repo_path, *json_config, declbase::MAX_SOURCE_BYTES);
    if (!bytes) {
      tree.settings_problem = *json_config + " cannot be read";
      return tree;
    }
    settings = Json::parse(*bytes, nullptr, false, /*ignore_comments=*/true);
    if (!settings.is_object()) {
      tree.settings_problem = *json_config + " does not parse as a JSON object";
      write_tree_file(tree.root / *json_config, *bytes);
      return tree;
    }
  } else if (query.pyright) {
    if (!read) {
      tree.settings_problem = "[tool.pyright] of pyproject.toml: " + std::get<std::string>(project);
      return tree;
    }
    const Json& table = read->value("pyright", Json());
    if (table.is_object()) {
      settings = table;
    } else if (!table.is_null()) {
      tree.settings_problem = "[tool.pyright] of pyproject.toml is not a table";
      return tree;
    }
  }
  if (read && read->contains("project")) {
    const Json& named = (*read)["project"];
    tree.project_name = valid_text(named.value("name", Json()), is_project_name);
    if (!tree.project_name) {
      // Every symbol carries the name: a huge one would swell every answer.
      tree.project_name = capped_project_name(named.value("name", Json()));
      if (tree.project_name) {
        tree.name_note = "the project's name in its settings is longer than " +
                         std::to_string(MAX_PROJECT_FIELD) +
                         " characters — SCIP symbols carry its first " +
                         std::to_string(tree.project_name->size());
      }
    }
    tree.project_version = valid_text(named.value("version", Json()), is_project_version);
  }
  std::optional<std::set<std::string>> stdlib_modules;
  if (read && read->contains("stdlib") && (*read)["stdlib"].is_array()) {
    const std::vector<std::string> names = string_list((*read)["stdlib"]);
    stdlib_modules.emplace(names.begin(), names.end());
  }
  tree.import_roots = python_import_roots(
      python_files,
      read ? string_list(read->value("package_dirs", Json())) : std::vector<std::string>{},
      stdlib_modules);
  write_tree_file(
      tree.root / "pyrightconfig.json",
      widened_pyright_settings(std::move(settings), tree.root, repo_path, tree.import_roots)
          .dump(2));
  return tree;
}

}  // namespace dravik::foreman
