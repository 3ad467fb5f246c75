/*
 * Filters zoekt hits against each repository's live commit and words the warnings for what was
 * dropped. The live commit is cached per repository, and each repository adds one message.
 */
#include "dravik/search/out_of_step.h"

#include <algorithm>
#include <map>

namespace dravik::search {

std::string out_of_step_message(std::string_view what, std::string_view slug, std::string_view held,
                                std::string_view live) {
  return std::string(slug) + ": the " + std::string(what) + " holds commit " + std::string(held) +
         " while the live snapshot is at " + std::string(live) +
         " — left out of this answer until an index run brings them in step";
}

std::vector<std::string> drop_out_of_step(
    std::vector<ZoektHit>& hits,
    const std::function<std::optional<std::string>(const std::string&)>& live_commit) {
  std::map<std::string, std::optional<std::string>> live;
  std::vector<std::string> messages;
  std::map<std::string, bool> told;
  std::erase_if(hits, [&](const ZoektHit& hit) {
    // A hit without a commit cannot be compared, so it stays.
    if (hit.commit.empty()) return false;
    auto found = live.find(hit.repo);
    // The cache also keeps nullopt answers, so a repository with nothing published is asked only
    // once.
    if (found == live.end()) found = live.emplace(hit.repo, live_commit(hit.repo)).first;
    if (!found->second || *found->second == hit.commit) return false;
    // told[] starts at false, so hits a@c1, a@c1 against live c2 are both dropped but add one
    // message.
    if (!told[hit.repo]) {
      told[hit.repo] = true;
      messages.push_back(out_of_step_message("text index", hit.repo, hit.commit, *found->second));
    }
    return true;
  });
  return messages;
}

std::string join_messages(const std::vector<std::string>& messages) {
  std::string joined;
  // The separator goes before each message after the first: {"x", "y"} gives "x; y".
  for (const std::string& message : messages) joined += (joined.empty() ? "" : "; ") + message;
  return joined;
}

}  // namespace dravik::search
