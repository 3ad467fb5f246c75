/*
 * Joins the program's data paths onto one root picked by data_dir(), and those path functions only
 * join names and slugs without touching any file. Scratch directories go in the system temporary
 * directory instead, named "dravik-<purpose>-<pid>-" plus a random suffix.
 * sweep_stale_scratch_dirs() parses the pid back out of that name, checks whether the process has
 * ended, and deletes what it left with the threaded remover. repo_slug() and dashboard_port() turn
 * user text and an environment variable into checked values, or throw ValueError.
 */
#include "dravik/config/config.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <thread>

#include "dravik/base/error.h"
#include "dravik/base/text.h"

namespace dravik::config {
namespace {

// A variable that is set but empty comes back as an empty string, not nullopt, so callers treat
// empty as unset themselves.
std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string file_name(std::string_view slug, std::string_view suffix) {
  std::string name(slug);
  name += suffix;
  return name;
}

// True while `pid` names a process that has not ended (a zombie has).
bool process_runs(pid_t pid) {
  // Signal 0 sends nothing and only checks for the process: ESRCH means it is gone, while any
  // other failure, such as EPERM, still means it exists.
  if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;  // cannot tell: keep its files
  // The state letter follows the command name, which sits in parentheses and may itself contain
  // ')', so the last ')' is used: for "123 (a) b) Z 1" the letter two places after it is 'Z', a
  // zombie.
  const size_t close = line.rfind(')');
  // With no ')' or a line too short to reach the state letter, the process counts as running, so
  // its directories are kept.
  return close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'Z';
}

}  // namespace

const std::unordered_set<std::string>& IGNORED_DIRS() {
  static const std::unordered_set<std::string> dirs = {
      ".git",        ".hg",     ".svn",   "node_modules", "__pycache__",
      ".venv",       "venv",    ".tox",   ".mypy_cache",  ".pytest_cache",
      ".ruff_cache", ".gradle", ".build", ".next",        "DerivedData",
  };
  return dirs;
}

fs::path data_dir(const Root& root) {
  if (root) return *root;
  // An empty DRAVIK_HOME or XDG_DATA_HOME counts as unset and falls through to the next source.
  if (auto home = env("DRAVIK_HOME"); home && !home->empty()) return *home;
  if (auto xdg = env("XDG_DATA_HOME"); xdg && !xdg->empty()) return fs::path(*xdg) / "dravik";
  auto home = env("HOME");
  if (!home || home->empty())
    throw ValueError("HOME is not set — set DRAVIK_HOME to a data directory");
  return fs::path(*home) / ".local" / "share" / "dravik";
}

void pin_data_root() {
  for (const char* name : {"DRAVIK_HOME", "XDG_DATA_HOME"}) {
    const auto value = env(name);
    if (!value || value->empty() || fs::path(*value).is_absolute()) continue;
    std::error_code error;
    // Resolves against the current directory, so DRAVIK_HOME=data in /work becomes /work/data;
    // lexically_normal then folds "." and ".." without touching the disk, and setenv overwrites
    // the variable.
    const fs::path absolute = fs::absolute(*value, error);
    if (error) throw os_error(error.value(), std::string("cannot resolve ") + name + "=" + *value);
    ::setenv(name, absolute.lexically_normal().c_str(), 1);
  }
}

fs::path registry_db(const Root& root) { return data_dir(root) / "registry.db"; }

fs::path snapshot_store_dir(const Root& root) { return data_dir(root) / "scip"; }

fs::path snapshot_dir(const fs::path& store_root, std::string_view project, std::string_view repo,
                      std::string_view branch) {
  // store_root is passed as the Root, so snapshot_store_dir treats it as the data root and the
  // result lies under <store_root>/scip.
  return snapshot_store_dir(store_root) / project / repo / branch;
}

fs::path index_dir(std::string_view slug, const Root& root) {
  return snapshot_dir(data_dir(root), PROJECT, slug, BRANCH);
}

fs::path source_vouchers_file(std::string_view slug, const Root& root) {
  return index_dir(slug, root) / "source-vouchers";
}

fs::path zoekt_dir(const Root& root) { return data_dir(root) / ".zoekt"; }

fs::path zoekt_staging_dir(std::string_view slug, const Root& root) {
  return data_dir(root) / ".zoekt-staging" / slug;
}

fs::path jobs_dir(const Root& root) { return data_dir(root) / "jobs"; }

fs::path index_lockfile(std::string_view slug, const Root& root) {
  return jobs_dir(root) / file_name(slug, ".lock");
}

fs::path path_lockfile(std::string_view key, const Root& root) {
  return jobs_dir(root) / "paths" / (std::string(key) + ".lock");
}

fs::path index_launchfile(std::string_view slug, const Root& root) {
  return jobs_dir(root) / file_name(slug, ".launch.json");
}

fs::path index_log(std::string_view slug, const Root& root) {
  return jobs_dir(root) / file_name(slug, ".log");
}

fs::path embed_lockfile(std::string_view slug, const Root& root) {
  return jobs_dir(root) / file_name(slug, ".embed.lock");
}

fs::path scip_lockfile(std::string_view slug, const Root& root) {
  return jobs_dir(root) / file_name(slug, ".scip.lock");
}

fs::path scip_publish_lockfile(std::string_view slug, const Root& root) {
  return jobs_dir(root) / file_name(slug, ".scip-publish.lock");
}

fs::path semantic_progress_file(std::string_view slug, const Root& root) {
  return jobs_dir(root) / file_name(slug, ".semantic.json");
}

fs::path semantic_failure_file(std::string_view slug, const Root& root) {
  return jobs_dir(root) / file_name(slug, ".semantic-failure.json");
}

// Takes no root, so it always lies under the default data root; the same holds for shim_dir().
fs::path swift_cache_dir(std::string_view slug) { return data_dir() / "swift-cache" / slug; }

fs::path shim_dir() { return data_dir() / "shims"; }

fs::path lancedb_dir(const Root& root) { return data_dir(root) / "lancedb"; }

fs::path lancedb_table(std::string_view slug, const Root& root) {
  return lancedb_dir(root) / file_name(slug, ".lance");
}

fs::path vector_cache(std::string_view slug, const Root& root) {
  return lancedb_dir(root) / file_name(slug, ".vectors.db");
}

fs::path make_scratch_dir(std::string_view purpose) {
  // mkdtemp fills in the trailing XXXXXX in place and creates the directory with mode 0700, so the
  // edited pattern is the returned path.
  std::string pattern = (fs::temp_directory_path() / ("dravik-" + std::string(purpose) + "-" +
                                                      std::to_string(::getpid()) + "-XXXXXX"))
                            .string();
  if (::mkdtemp(pattern.data()) == nullptr) throw os_error(errno, "mkdtemp " + pattern);
  return pattern;
}

void remove_scratch_dir(const fs::path& dir, std::error_code& ec) {
  // Directories go last, with remove_all; everything else is unlinked first
  // by up to eight threads, which mostly wait for the device.
  std::vector<fs::path> files;
  std::error_code listing;
  for (fs::recursive_directory_iterator it(dir, listing), end; !listing && it != end;
       it.increment(listing)) {
    std::error_code status_error;
    // symlink_status keeps links, even links to directories, in the list to be unlinked rather
    // than followed; an entry whose status cannot be read also lands there.
    if (!fs::is_directory(it->symlink_status(status_error))) files.push_back(it->path());
  }
  std::atomic<std::size_t> next = 0;
  auto unlink_files = [&] {
    // Each thread claims an index with the atomic post-increment, so each file is unlinked by one
    // thread only; a failed unlink is ignored and left for remove_all.
    for (std::size_t i; (i = next++) < files.size();) ::unlink(files[i].c_str());
  };
  {
    // The jthreads join when this block ends, so all unlinking is over before remove_all starts.
    std::vector<std::jthread> helpers;
    // One helper is started per further 64 files, at most seven, plus the calling thread: 200
    // files pass the test for n = 1, 2, 3 (64, 128, 192 < 200), giving three helpers and four
    // threads.
    for (std::size_t n = 1; n < 8 && n * 64 < files.size(); ++n) {
      try {
        helpers.emplace_back(unlink_files);
      } catch (const std::system_error&) {
        break;  // fewer helpers; the calling thread unlinks the rest
      }
    }
    unlink_files();
  }
  fs::remove_all(dir, ec);
}

void remove_scratch_dir(const fs::path& dir) {
  std::error_code ec;
  remove_scratch_dir(dir, ec);
  if (ec) throw fs::filesystem_error("cannot remove the scratch directory", dir, ec);
}

std::vector<fs::path> sweep_stale_scratch_dirs(std::string_view purpose) {
  std::vector<fs::path> removed;
  const std::string prefix = "dravik-" + std::string(purpose) + "-";
  std::error_code ec;
  const fs::path temp = fs::temp_directory_path(ec);
  if (ec) return removed;
  for (fs::directory_iterator it(temp, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(prefix)) continue;
    // The rest must start with a positive pid and a dash: prefix "dravik-index-" and name
    // "dravik-index-4242-Ab12Cd" give rest "4242-Ab12Cd", dash 4 and pid 4242.
    const std::string rest = name.substr(prefix.size());
    const size_t dash = rest.find('-');
    const auto pid = text::parse_int(rest.substr(0, dash));
    // The range check keeps the pid within a 32-bit int before the cast to pid_t.
    if (dash == std::string::npos || !pid || *pid <= 0 || *pid > INT32_MAX) continue;
    struct stat info;
    // lstat, not stat, is used so that a symbolic link with a matching name is skipped;
    // directories of other users are left alone too.
    if (::lstat(it->path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::getuid()) {
      continue;
    }
    if (process_runs(static_cast<pid_t>(*pid))) continue;
    std::error_code failed;
    remove_scratch_dir(it->path(), failed);
    if (!failed) removed.push_back(it->path());
  }
  return removed;
}

std::string repo_slug(std::string_view name) {
  std::string slug;
  // Works per code point, so a multi-byte character becomes a single '-': "Café Repo" gives
  // "caf--repo".
  for (char32_t c : text::code_points(name)) {
    if (c < 0x80 &&
        ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-')) {
      slug += static_cast<char>(c);
    } else if (c >= 'A' && c <= 'Z') {
      slug += static_cast<char>(c - 'A' + 'a');
    } else {
      slug += '-';
    }
  }
  // Strips only leading '.' and '-'; if nothing else is left, find_first_not_of returns npos and
  // the whole string is erased, so ".." ends empty and throws below.
  slug.erase(0, slug.find_first_not_of(".-"));
  if (slug.empty()) {
    throw ValueError("cannot derive a slug from the name " + text::quoted(name) +
                     " — pass --slug with a name of letters, digits, '.', '_' or '-'");
  }
  // The length is checked after stripping and counts bytes; every kept character is ASCII, so
  // bytes equal characters.
  if (slug.size() > MAX_SLUG_BYTES) {
    throw ValueError("the slug " + text::quoted(slug.substr(0, 40) + "…") + " is " +
                     std::to_string(slug.size()) + " bytes long; slugs are at most " +
                     std::to_string(MAX_SLUG_BYTES) + " — pass a shorter --slug");
  }
  return slug;
}

int dashboard_port() {
  auto value = env("DRAVIK_DASHBOARD_PORT");
  if (!value) return 6080;
  auto port = text::parse_int(*value);
  if (!port || *port < 0 || *port > 65535) {
    throw ValueError("DRAVIK_DASHBOARD_PORT must be a port number, not " + text::quoted(*value));
  }
  return static_cast<int>(*port);
}

}  // namespace dravik::config
