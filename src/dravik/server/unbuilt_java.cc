/*
 * Finds the Java files that the last build left uncompiled, and turns that into per-path reasons
 * and answer notes. Every lookup uses binary_search on unbuilt->files, so that list must be
 * sorted.
 */
#include "dravik/server/unbuilt_java.h"

#include <algorithm>

#include "dravik/declbase/tables.h"
#include "dravik/server/tool_json.h"

namespace dravik::server {
namespace {

// The most uncompiled files listed when the answer itself names none of them.
constexpr std::size_t kNamed = 20;

}  // namespace

std::optional<UnbuiltJava> unbuilt_java(sqlite::Database& db) {
  // Both SCIP and syntax tables are required; a snapshot that lacks either gives nullopt.
  if (!declbase::has_scip_tables(db) || !declbase::has_syntax_tables(db)) return std::nullopt;
  return foreman::unbuilt_java_files(db);
}

std::string unbuilt_reason(const std::optional<UnbuiltJava>& unbuilt, const std::string& path) {
  if (!unbuilt || !std::binary_search(unbuilt->files.begin(), unbuilt->files.end(), path)) {
    return "";
  }
  return " (the last Java build did not compile its file: " + unbuilt->failure + ")";
}

void add_unbuilt_note(Json& answer, const UnbuiltJava& unbuilt, bool lists_uses) {
  std::vector<std::string> named;
  for (const std::string& path : answer_paths(answer)) {
    if (std::binary_search(unbuilt.files.begin(), unbuilt.files.end(), path)) {
      named.push_back(path);
    }
  }
  // An answer that names no uncompiled file and lists no uses is left untouched.
  if (named.empty() && !lists_uses) return;
  std::string note = "SCIP covers only what the last Java build compiled — " + unbuilt.failure;
  if (!named.empty()) {
    note +=
        ". The files in unbuiltFiles were not compiled: what this answer says of them comes "
        "from the syntax layer";
  }
  if (lists_uses) {
    const std::size_t count = unbuilt.files.size();
    note += std::string(named.empty() ? ". The uses" : "; the uses") +
            ", calls and type relations in the " +
            (count == 1 ? std::string("Java file") : std::to_string(count) + " Java files") +
            " not compiled" + (named.empty() ? " (unbuiltFiles)" : "") +
            " are missing from this answer — searchCode finds them as text";
    // When the answer names none of the uncompiled files, it lists the first kNamed of them
    // instead; for example, 35 files give the first 20.
    if (named.empty()) {
      named.assign(unbuilt.files.begin(),
                   unbuilt.files.begin() + std::min(unbuilt.files.size(), kNamed));
    }
  }
  answer["unbuiltFiles"] = named;
  answer["unbuiltNote"] = note;
}

}  // namespace dravik::server
