#include "dravik/foreman/scip/python_tree.h"

#include <chrono>
#include <variant>

#include "dravik/base/error.h"
#include "dravik/base/process.h"
#include "dravik/base/text.h"
#include "dravik/declbase/manifest.h"
#include "dravik/foreman/scip/scratch_tree.h"

namespace dravik::foreman {
namespace {

namespace fs = std::filesystem;

// The largest file of the working tree copied into the tree.
constexpr std::size_t MAX_COPIED_BYTES = std::size_t{64} << 20;

// Configuration files scip-python looks for, in its order of preference.
constexpr const char* JSON_CONFIGS[] = {"scip-pyrightconfig.json", "pyrightconfig.json"};
constexpr const char* PYPROJECT = "pyproject.toml";

// Prints the [tool.pyright] table of the TOML file argv[1] as JSON (null
// when there is none); a failure is one line on standard error.
constexpr const char* READ_PYRIGHT_TABLE = R"(import json, sys
try:
    try:
        import tomllib
    except ImportError:
        import tomli as tomllib
    with open(sys.argv[1], "rb") as f:
        tool = tomllib.load(f).get("tool")
    json.dump(tool.get("pyright") if isinstance(tool, dict) else None, sys.stdout, default=str)
except Exception as e:
    print(f"{type(e).__name__}: {e}", file=sys.stderr)
    sys.exit(1)
)";

// False when the TOML text `toml` cannot hold a [tool.pyright] table: it
// never names pyright, not even through a \u or \U escape of a quoted key.
bool may_hold_pyright_table(const std::string& toml) {
  return toml.find("pyright") != std::string::npos || toml.find("\\u") != std::string::npos ||
         toml.find("\\U") != std::string::npos;
}

bool is_python_source(const std::string& path) {
  return path.ends_with(".py") || path.ends_with(".pyi");
}

// The [tool.pyright] table of the pyproject.toml at `path`, or the reason it
// cannot be read.
std::variant<Json, std::string> pyright_table(const fs::path& path) {
  process::RunOptions options;
  options.timeout = std::chrono::seconds(60);
  process::ProcessResult result;
  try {
    result = process::run({"python3", "-c", READ_PYRIGHT_TABLE, path.string()}, options);
  } catch (const process::ProgramNotFound&) {
    return std::string("python3 not found on PATH");
  }
  if (result.exit_code != 0 || result.timed_out) {
    const std::string error = text::strip(process::decode_output(result.stderr_data));
    return error.empty() ? "python3 exited with status " + std::to_string(result.exit_code) : error;
  }
  Json table = Json::parse(result.stdout_data, nullptr, false);
  if (table.is_discarded()) return std::string("python3 printed no JSON");
  return table;
}

}  // namespace

Json widened_pyright_settings(Json settings, const fs::path& tree, const fs::path& repo_path) {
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
  settings["include"] = Json::array({"."});
  // pyright excludes dot-directories (".github/") unless the settings name
  // excludes of their own; this one names nothing the tree holds.
  settings["exclude"] = Json::array({"**/__pycache__"});
  anchor_paths(settings);
  if (settings.contains("executionEnvironments") && settings["executionEnvironments"].is_array()) {
    for (Json& environment : settings["executionEnvironments"]) {
      if (environment.is_object()) anchor_paths(environment);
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
  for (const declbase::CapturedFile& entry : manifest.entries) {
    if (!entry.in_scope) continue;
    const std::string& path = entry.file_path;
    if (is_python_source(path)) {
      if (entry.source_path) {
        place_file(tree.root / path, *entry.source_path);
      } else if (auto bytes = read_tracked(repo_path, path, MAX_COPIED_BYTES)) {
        write_tree_file(tree.root / path, *bytes);
      }
    } else if (path == PYPROJECT) {
      has_pyproject = true;
    } else if (path == JSON_CONFIGS[0] || (path == JSON_CONFIGS[1] && !json_config)) {
      json_config = path;
    }
  }

  std::optional<std::string> pyproject;
  if (has_pyproject) {
    pyproject = read_tracked(repo_path, PYPROJECT, declbase::MAX_SOURCE_BYTES);
    if (pyproject) write_tree_file(tree.root / PYPROJECT, *pyproject);
  }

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
  } else if (pyproject && may_hold_pyright_table(*pyproject)) {
    std::variant<Json, std::string> table = pyright_table(tree.root / PYPROJECT);
    if (const std::string* problem = std::get_if<std::string>(&table)) {
      tree.settings_problem = "[tool.pyright] of pyproject.toml: " + *problem;
      return tree;
    }
    Json& read = std::get<Json>(table);
    if (read.is_object()) {
      settings = std::move(read);
    } else if (!read.is_null()) {
      tree.settings_problem = "[tool.pyright] of pyproject.toml is not a table";
      return tree;
    }
  }
  write_tree_file(tree.root / "pyrightconfig.json",
                  widened_pyright_settings(std::move(settings), tree.root, repo_path).dump(2));
  return tree;
}

}  // namespace dravik::foreman
