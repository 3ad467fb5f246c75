// The JSON API of the search server: request bodies in, answers out.
//
// POST /api/search  {"Q": text, "Opts": {"MaxDocDisplayCount": n,
//                    "MaxMatchDisplayCount": n, "TotalMaxMatchCount": n}}
//   200 {"Result": {"Files": [{"Repository", "FileName", "Version",
//                              "LineMatches": [{"LineNumber", "Line" (base64),
//                                               "FileName" (bool),
//                                               "LineFragments": [{"LineOffset",
//                                                 "Offset", "MatchLength"}]}]}]
//                             or null,
//                   "Stats": {"MatchCount", "FileCount", "FilesConsidered",
//                             "MatchLimitHit" (bool)}}}
// POST /api/list    {"Q": text}
//   200 {"List": {"Repos": [{"Repository": {"Name", "Branches":
//                              [{"Name": "HEAD", "Version": commit}]},
//                            "Stats": {"Documents", "ContentBytes", "Shards"}}]}}
// Options are optional; absent or 0 means no limit (TotalMaxMatchCount:
// DEFAULT_TOTAL_MAX_MATCH_COUNT). A body that is not such an object, or a
// query the language refuses, answers 400 {"Error": text}. Thread-safe.
#pragma once

#include <string>

#include "dravik/zoekt/shard_set.h"

namespace dravik::zoekt {

struct ApiAnswer {
  int status = 200;
  std::string body;  // JSON
};

ApiAnswer answer_search(const std::string& request_body, ShardSet& shards);
ApiAnswer answer_list(const std::string& request_body, ShardSet& shards);

}  // namespace dravik::zoekt
