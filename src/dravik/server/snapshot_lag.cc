#include "dravik/server/snapshot_lag.h"

#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "dravik/base/named_list.h"
#include "dravik/git/git.h"
#include "dravik/git/head_files.h"
#include "dravik/git/short_sha.h"
#include "dravik/server/changed_since_snapshot.h"
#include "dravik/server/tool_repo.h"
#include "dravik/server/tool_server.h"

namespace dravik::server {
namespace {

// The tools that resolve a name, for which precise data that follows may
// hold what the syntax layer did not find.
bool resolves_names(std::string_view tool) {
  static const std::set<std::string_view> tools = {"goToDefinition", "findReferences",
                                                   "callHierarchy", "typeHierarchy", "blastRadius"};
  return tools.contains(tool);
}

// How long what git told of a work tree's HEAD is taken as current.
constexpr std::chrono::seconds kLagLife{2};

// The lag of the work tree at `path` behind `commit`, as git told it.
std::optional<SnapshotLag> ask_git(const std::string& path, const std::string& commit) {
  std::string head;
  try {
    // The repository's files tell HEAD without starting git where they are
    // plain, which a new session's first answer would otherwise wait for.
    head = git::head_from_files(path).value_or("");
    if (head.empty()) head = git::head(path);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (head.empty() || head == commit) return std::nullopt;
  return SnapshotLag{commit, head, git::commits_since(path, commit)};
}

// "<n> files of the work tree changed since the snapshot was taken (a, b, c
// and 2 more): …" for the files `changed`.
std::string changed_files_text(const std::vector<std::string>& changed) {
  constexpr std::size_t kNamed = 3;
  const bool one = changed.size() == 1;
  return std::to_string(changed.size()) + (one ? " file" : " files") +
         " of the work tree changed since the snapshot was taken (" +
         text::first_and_more(changed, kNamed, changed.size()) + "): what was asked may be in " +
         (one ? "it" : "them") +
         (one ? " as it is now, which no tool sees until indexRepo (or dravik watch) indexes it"
              : " as they are now, which no tool sees until indexRepo (or dravik watch) indexes "
                "them");
}

}  // namespace

std::optional<SnapshotLag> snapshot_lag(const ToolServer& tools,
                                        const registry::RegisteredRepo& repo) {
  const std::optional<std::string> commit = tools.live_commit(repo.slug);
  if (!commit || commit->empty()) return std::nullopt;
  // An agent's calls come in bursts: git is asked once per work tree and
  // snapshot within kLagLife, which costs a process or two per call.
  struct Known {
    std::chrono::steady_clock::time_point at;
    std::string commit;
    std::optional<SnapshotLag> lag;
  };
  static std::mutex mutex;
  static std::map<std::string, Known> known;
  const auto now = std::chrono::steady_clock::now();
  {
    const std::lock_guard lock(mutex);
    const auto found = known.find(repo.path);
    if (found != known.end() && found->second.commit == *commit &&
        now - found->second.at < kLagLife) {
      return found->second.lag;
    }
  }
  std::optional<SnapshotLag> lag = ask_git(repo.path, *commit);
  const std::lock_guard lock(mutex);
  known[repo.path] = Known{now, *commit, lag};
  return lag;
}

std::string lag_text(const SnapshotLag& lag) {
  std::string text =
      "snapshot of " + git::short_sha(lag.commit) + ", HEAD is " + git::short_sha(lag.head);
  if (!lag.newer) return text + ", not a descendant of it";
  return text + ", " + std::to_string(*lag.newer) + (*lag.newer == 1 ? " commit" : " commits") +
         " newer";
}

void add_snapshot_notes(ToolServer& tools, std::string_view tool, std::string_view slug,
                        Json& value, Answered answered) {
  const bool miss = answered != Answered::found;
  std::string lag_note;
  std::string pending_note;
  std::string changed_note;
  try {
    const registry::RegisteredRepo repo = registered_repo(tools, slug);
    if (const std::optional<SnapshotLag> lag = snapshot_lag(tools, repo)) {
      lag_note = lag_text(*lag) + (miss ? ": what was asked may be in the newer commits, which no "
                                          "tool sees until indexRepo (or dravik watch) indexes them"
                                        : " — this answer may miss what the newer commits "
                                          "changed; indexRepo (or dravik watch) indexes them");
    }
    if (miss && resolves_names(tool)) {
      const RepoSnapshot snapshot = open_repo_snapshot(tools, repo);
      if (answered == Answered::missed_name) {
        const std::vector<std::string> changed = snapshot.conn->use(
            [&](sqlite::Database& db) { return files_changed_since_snapshot(db, snapshot); });
        if (!changed.empty()) changed_note = changed_files_text(changed);
      }
      if (snapshot.pending) {
        pending_note = "precise navigation (SCIP) of the snapshot of " +
                       git::short_sha(snapshot.pending->commit) + " follows its publication (" +
                       scip_run_text(*snapshot.pending) +
                       "): names found through imports and packages may answer then — ask again "
                       "once getIndexStatus says scipState \"available\"";
      }
    }
  } catch (const std::exception&) {
    // What cannot be read is left unsaid; the answer stands as it is.
  }
  if (miss) {
    // What the snapshot cannot know leads, before the tool's own advice.
    std::string message;
    for (const std::string* note : {&lag_note, &changed_note, &pending_note}) {
      if (!note->empty()) message += *note + "; ";
    }
    if (!message.empty()) value["error"] = message + value["error"].get<std::string>();
    return;
  }
  if (lag_note.empty() || !value.is_object()) return;
  const auto own = value.find("freshnessNote");
  value["freshnessNote"] =
      own != value.end() && own->is_string() ? lag_note + "; " + own->get<std::string>() : lag_note;
}

}  // namespace dravik::server
