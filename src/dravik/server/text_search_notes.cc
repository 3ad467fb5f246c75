#include "dravik/server/text_search_notes.h"

#include <cctype>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "dravik/base/named_list.h"
#include "dravik/base/text.h"
#include "dravik/config/config.h"
#include "dravik/foreman/work_tree.h"
#include "dravik/jobs/job_state.h"
#include "dravik/registry/registry.h"
#include "dravik/server/semantic_status.h"
#include "dravik/server/snapshot_lag.h"
#include "dravik/server/tool_server.h"

namespace dravik::server {
namespace {

namespace fs = std::filesystem;

// Dirty files looked into for names of the query, at most.
constexpr std::size_t kDirtyFilesSearched = 200;
// Matches named, at most.
constexpr std::size_t kMatchesNamed = 5;
// How long a listing of a work tree's dirty files is taken as current:
// asking git costs a process per call, several times zoekt's own answer.
constexpr std::chrono::seconds kDirtyListingLife{2};

// The tracked files of the work tree `repo` that differ from HEAD, as git
// listed them at most kDirtyListingLife ago; nullopt when git cannot tell.
std::optional<foreman::DirtyFiles> recent_dirty_files(const std::string& repo) {
  struct Listing {
    std::chrono::steady_clock::time_point at;
    std::optional<foreman::DirtyFiles> files;
  };
  static std::mutex mutex;
  static std::map<std::string, Listing> listings;
  const auto now = std::chrono::steady_clock::now();
  {
    const std::lock_guard lock(mutex);
    const auto found = listings.find(repo);
    if (found != listings.end() && now - found->second.at < kDirtyListingLife) {
      return found->second.files;
    }
  }
  std::optional<foreman::DirtyFiles> files = foreman::dirty_files(repo);
  const std::lock_guard lock(mutex);
  listings[repo] = Listing{now, files};
  return files;
}

std::string no_snapshot_note(ToolServer& tools, const registry::RegisteredRepo& row) {
  jobs::JobStateOptions options;
  options.registry_updated_at = row.last_indexed;
  options.root = tools.data_root();
  const auto job = jobs::job_state(row.slug, false, row.status, options);
  if (job && (job->state == "running" || job->state == "starting")) {
    return text::quoted(row.slug) +
           " has no snapshot yet — its first index run is under way; searchCode answers once it "
           "publishes (getIndexStatus tells how far it is)";
  }
  return text::quoted(row.slug) + " has no snapshot yet — no index run has finished; indexRepo " +
         "builds one";
}

// The identifier-like words of a text-search query (at least three
// characters), its field filters and negations left out.
std::set<std::string> query_words(const std::string& query) {
  std::set<std::string> words;
  for (const std::string& token : text::split(query)) {
    if (token.starts_with("-") || token.find(':') != std::string::npos) continue;
    std::string word;
    for (const char c : token + " ") {
      if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
        word += c;
        continue;
      }
      if (word.size() >= 3 && !std::isdigit(static_cast<unsigned char>(word[0]))) {
        words.insert(text::lower(word));
      }
      word.clear();
    }
  }
  return words;
}

// "<path> (<name>)" for each declaration of the live snapshot in `dirty`
// whose name is one of `words` (letter case aside), at most kMatchesNamed.
std::vector<std::string> work_tree_matches(ToolServer& tools, const std::string& slug,
                                           const std::vector<std::string>& dirty,
                                           const std::set<std::string>& words) {
  std::vector<std::string> matches;
  if (words.empty()) return matches;
  auto conn = tools.scip_conn_or_none(slug);
  if (!conn) return matches;
  conn->use([&](sqlite::Database& db) {
    if (!sqlite::has_table(db, "syntax_symbols")) return;
    sqlite::Statement names =
        db.prepare("SELECT DISTINCT name FROM syntax_symbols WHERE file_path = ?");
    for (std::size_t i = 0; i < dirty.size() && i < kDirtyFilesSearched; ++i) {
      names.reset();
      names.bind_all(dirty[i]);
      while (names.step() && matches.size() < kMatchesNamed) {
        const std::string name = names.column_text(0);
        if (words.contains(text::lower(name))) matches.push_back(dirty[i] + " (" + name + ")");
      }
    }
  });
  return matches;
}

std::optional<std::string> dirty_note(ToolServer& tools, const registry::RegisteredRepo& row,
                                      const std::string& query) {
  const std::optional<foreman::DirtyFiles> dirty = recent_dirty_files(row.path);
  if (!dirty || dirty->paths.empty()) return std::nullopt;
  const std::size_t count = dirty->paths.size();
  std::string note = text::quoted(row.slug) + ": " + std::to_string(count) +
                     (count == 1 ? " tracked file differs from HEAD — text search shows it"
                                 : " tracked files differ from HEAD — text search shows them") +
                     " as committed";
  const std::vector<std::string> matches =
      work_tree_matches(tools, row.slug, dirty->paths, query_words(query));
  if (matches.empty()) return note;
  note += "; the work tree declares what the query names in ";
  for (std::size_t i = 0; i < matches.size(); ++i) note += (i ? ", " : "") + matches[i];
  // Only a tool that can answer is named: semanticSearch has no table to
  // search until one is built.
  bool semantic = false;
  try {
    semantic = semantic_status(row.slug, tools.data_root()).value("available", false);
  } catch (const std::exception&) {
  }
  return note + (semantic ? " — goToDefinition and semanticSearch find it there"
                          : " — goToDefinition finds it there");
}

// The repositories searched whose HEAD is past their snapshot, the first
// kLaggingNamed of them named with their lag.
constexpr std::size_t kLaggingNamed = 3;
std::string lag_note(const std::vector<std::string>& lagging) {
  std::string note = text::first_names(lagging, kLaggingNamed, "; ");
  if (lagging.size() > kLaggingNamed) {
    note += "; and " + std::to_string(lagging.size() - kLaggingNamed) + " more repositories";
  }
  return note +
         " — this answer may miss what the newer commits changed; indexRepo (or dravik "
         "watch) indexes them";
}

}  // namespace

std::optional<std::string> text_search_note(ToolServer& tools,
                                            const std::optional<std::string>& repo,
                                            const std::string& query,
                                            const registry::RegisteredRepo* repo_row) {
  std::vector<std::string> notes;
  try {
    std::vector<registry::RegisteredRepo> rows;
    if (repo_row) {
      rows.push_back(*repo_row);
    } else {
      const fs::path registry_file = config::registry_db(tools.data_root());
      std::error_code error;
      if (!fs::exists(registry_file, error)) return std::nullopt;
      registry::Registry registry = registry::Registry::open_readonly(registry_file);
      if (repo) {
        if (auto row = registry.get(*repo)) rows.push_back(std::move(*row));
      } else {
        rows = registry.list();
      }
    }
    std::vector<std::string> lagging;
    for (const registry::RegisteredRepo& row : rows) {
      if (!tools.live_commit(row.slug)) {
        notes.push_back(no_snapshot_note(tools, row));
      } else if (repo) {
        if (auto note = dirty_note(tools, row, query)) notes.push_back(std::move(*note));
      } else if (const std::optional<SnapshotLag> lag = snapshot_lag(tools, row)) {
        lagging.push_back(text::quoted(row.slug) + ": " + lag_text(*lag));
      }
    }
    if (!lagging.empty()) notes.push_back(lag_note(lagging));
  } catch (const std::exception&) {
    // What cannot be read is left unsaid; the hits stand as they are.
  }
  if (notes.empty()) return std::nullopt;
  std::string joined;
  for (const std::string& note : notes) joined += (joined.empty() ? "" : "; ") + note;
  return joined;
}

}  // namespace dravik::server
