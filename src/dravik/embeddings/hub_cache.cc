/*
 * Maps model names and revisions onto folders of the hub cache and locates snapshots there. Names
 * and revisions must pass plain_name before they become path components. find_snapshot resolves a
 * branch through its refs file and otherwise uses the revision as a commit.
 */
#include "dravik/embeddings/hub_cache.h"

#include <cstdlib>
#include <fstream>

#include "dravik/base/error.h"
#include "dravik/base/text.h"

namespace dravik::embeddings {
namespace {

namespace fs = std::filesystem;

// An empty variable counts as unset, so each fallback in hub_cache_dir applies to it too.
std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

bool plain_name(const std::string& name) {
  // Accepts only letters, digits, '.', '_' and '-', up to 96 characters. "." and ".." are refused
  // because as path components they would name the current or parent folder.
  if (name.empty() || name.size() > 96 || name == "." || name == "..") return false;
  return name.find_first_not_of(
             "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
             "._-") == std::string::npos;
}

}  // namespace

fs::path hub_cache_dir() {
  if (auto cache = env("HF_HUB_CACHE")) return *cache;
  if (auto home = env("HF_HOME")) return fs::path(*home) / "hub";
  if (auto xdg = env("XDG_CACHE_HOME")) return fs::path(*xdg) / "huggingface" / "hub";
  return fs::path(env("HOME").value_or("/")) / ".cache" / "huggingface" / "hub";
}

bool hub_offline() {
  std::string value = text::lower(text::strip(env("HF_HUB_OFFLINE").value_or("")));
  return value == "1" || value == "true" || value == "yes" || value == "on";
}

std::string repo_folder_name(const std::string& model_name) {
  size_t slash = model_name.find('/');
  bool valid = slash == std::string::npos ? plain_name(model_name)
                                          : plain_name(model_name.substr(0, slash)) &&
                                                plain_name(model_name.substr(slash + 1));
  // A "--" would make folders ambiguous: "a--b/c" and "a/b--c" would both become models--a--b--c.
  // A second slash fails plain_name on the part after the first.
  if (!valid || model_name.find("--") != std::string::npos) {
    throw ValueError("the embedding model name '" + model_name +
                     "' is not a Hugging Face repository id (<organisation>/<name>)");
  }
  std::string folder = "models--" + model_name;
  // Example: "org/name" has its slash at 3, so position 11 of "models--org/name" becomes "--",
  // which gives "models--org--name".
  if (slash != std::string::npos) folder.replace(8 + slash, 1, "--");
  return folder;
}

void check_revision(const std::string& revision) {
  if (!plain_name(revision)) {
    throw ValueError("the embedding model revision '" + revision +
                     "' is not a plain branch, tag or commit name");
  }
}

std::optional<fs::path> find_snapshot(const fs::path& repo_dir, const std::string& revision) {
  std::string commit = revision;
  std::ifstream ref(repo_dir / "refs" / revision);
  std::string named;
  // Only the first word of the refs file is used. A missing, empty or non-plain file leaves the
  // revision itself as the commit.
  if (ref >> named && plain_name(named)) commit = named;
  fs::path snapshot = repo_dir / "snapshots" / commit;
  std::error_code ec;
  if (!fs::is_directory(snapshot, ec)) return std::nullopt;
  return snapshot;
}

}  // namespace dravik::embeddings
