/*
 * Tells whether a program, and what surrounds it, has changed since it last ran, and reuses its
 * printed output when nothing has. file_identity and program_identity describe files by stat()
 * alone. kept_program_output builds one JSON identity from the resolved program, the caller's
 * stamp files and surroundings(), then looks for an equal identity among the entries read_kept
 * returns. Otherwise it calls run and stores the new output in place of any entry with the same
 * argv.
 */
#include "dravik/foreman/program_identity.h"

#include <sys/stat.h>

#include <cstdlib>

#include "dravik/base/file_replace.h"
#include "dravik/base/process.h"
#include "dravik/config/config.h"
#include "dravik/declbase/source_file.h"

namespace dravik::foreman {

namespace fs = std::filesystem;

Json file_identity(const fs::path& path) {
  struct stat info;
  // Any stat() failure, a missing file included, gives null, so a file's absence is part of an
  // identity and its later appearance changes it.
  if (::stat(path.c_str(), &info) != 0) return nullptr;
  return Json::array({info.st_dev, info.st_ino, info.st_size, info.st_mtim.tv_sec,
                      info.st_mtim.tv_nsec, info.st_ctim.tv_sec, info.st_ctim.tv_nsec});
}

namespace {

constexpr const char* KEPT_OUTPUTS = "program-outputs.json";
// The most outputs kept: older ones go first.
constexpr std::size_t MOST_KEPT = 64;

// What decides which program runs and what it finds, beside its file: the
// working directory, the environment variables above and the files that
// pick a pyenv version (whose shims stay the same files whatever they run).
Json surroundings() {
  Json env = Json::object();
  for (const char* name : {"PATH", "PYENV_VERSION", "PYENV_ROOT", "VIRTUAL_ENV", "CONDA_PREFIX",
                           "PYTHONPATH", "PYTHONHOME", "PYTHONUSERBASE"}) {
    const char* value = std::getenv(name);
    env[name] = value ? Json(value) : Json(nullptr);
  }
  std::error_code ignored;
  const fs::path cwd = fs::current_path(ignored);
  Json versions = Json::array();
  const char* pyenv_root = std::getenv("PYENV_ROOT");
  const char* home = std::getenv("HOME");
  if (pyenv_root || home) {
    const fs::path root = pyenv_root ? fs::path(pyenv_root) : fs::path(home) / ".pyenv";
    versions.push_back(file_identity(root / "version"));
  }
  // Records the .python-version of the working directory and of every ancestor; an empty cwd
  // records none, and the break stops at the root, whose parent is itself (/a/b gives /a/b, /a,
  // /).
  for (fs::path at = cwd; !at.empty(); at = at.parent_path()) {
    versions.push_back(file_identity(at / ".python-version"));
    if (at == at.parent_path()) break;
  }
  return {{"cwd", cwd.string()}, {"env", std::move(env)}, {"versions", std::move(versions)}};
}

Json read_kept(const fs::path& file) {
  try {
    Json kept = json::parse(declbase::detail::read_regular_file(file, 64 << 20));
    // A document that does not parse, or is not an array, counts as no kept outputs, so a damaged
    // file only costs a rerun.
    if (kept.is_array()) return kept;
  } catch (const std::exception&) {
  }
  return Json::array();
}

// The identity a kept entry was stored under; null for a malformed entry.
Json identity_of(const Json& entry) {
  if (!entry.is_object() || !entry.contains("identity")) return nullptr;
  return entry["identity"];
}

}  // namespace

std::optional<std::string> kept_program_output(
    const std::vector<std::string>& argv, const std::vector<fs::path>& stamps,
    const std::function<std::optional<std::string>()>& run) {
  const Json program = program_identity(argv.front());
  // Without a resolved program there is no stat to compare, so its output is neither reused nor
  // stored.
  if (program["path"].is_null()) return run();
  Json identity = {{"argv", argv}, {"program", program}, {"around", surroundings()}};
  Json stamped = Json::array();
  for (const fs::path& stamp : stamps) stamped.push_back({stamp.string(), file_identity(stamp)});
  identity["stamps"] = std::move(stamped);

  fs::path file;
  Json kept = Json::array();
  try {
    file = config::data_dir() / KEPT_OUTPUTS;
    kept = read_kept(file);
  } catch (const std::exception&) {
    return run();
  }
  for (const Json& entry : kept) {
    // Reuse needs the whole identity equal (argv, program path and stat, surroundings and every
    // stamp) and a string output.
    if (identity_of(entry) == identity && entry.contains("output") && entry["output"].is_string()) {
      return entry["output"].get<std::string>();
    }
  }
  std::optional<std::string> output = run();
  if (!output) return output;
  Json fresh = Json::array();
  for (Json& entry : kept) {
    const Json was = identity_of(entry);
    // Drops the earlier entry for this argv and any entry without an identity object holding argv,
    // so each argv keeps at most one output.
    if (was.is_object() && was.contains("argv") && was["argv"] != identity["argv"]) {
      fresh.push_back(std::move(entry));
    }
  }
  fresh.push_back({{"identity", std::move(identity)}, {"output", *output}});
  // New entries go last, so the first is the oldest: 64 kept for other argvs plus this one make
  // 65, and the first is dropped.
  if (fresh.size() > MOST_KEPT) fresh.erase(fresh.begin());
  try {
    fs::create_directories(file.parent_path());
    replace_file(file, json::dump(fresh));
  } catch (const std::exception&) {
    // Only a saving: the next run asks the program again.
  }
  return output;
}

Json program_identity(const std::string& program) {
  Json identity = {{"program", program}, {"path", nullptr}, {"stat", nullptr}};
  if (auto path = process::find_program(program)) {
    identity["path"] = fs::absolute(*path).lexically_normal().string();
    identity["stat"] = file_identity(*path);
  }
  return identity;
}

}  // namespace dravik::foreman
