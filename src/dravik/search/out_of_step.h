// Keeping an answer to one commit per repository.
//
// A repository's zoekt shards and vector table are installed right after
// its snapshot goes live, and zoekt-webserver loads new shards moments
// later, so for an instant (or, after a run killed between the two, until
// the next run) they may hold another commit than the live snapshot. Readers
// that know the snapshot's commit leave out what belongs to another one and
// say so. Pure; thread-safe.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dravik/search/zoekt_search.h"

namespace dravik::search {

// "<slug>: the <what> holds commit <held> while the live snapshot is at
// <live> — left out of this answer until an index run brings them in step"
std::string out_of_step_message(std::string_view what, std::string_view slug, std::string_view held,
                                std::string_view live);

// Removes the hits whose commit is known and differs from
// `live_commit(hit.repo)` (nullopt: nothing published to compare with, the
// hit stays), asking once per repository; returns one message per
// repository whose lines were left out, in the order of its first hit.
std::vector<std::string> drop_out_of_step(
    std::vector<ZoektHit>& hits,
    const std::function<std::optional<std::string>(const std::string&)>& live_commit);

// The messages joined by "; ", as one warning of an answer.
std::string join_messages(const std::vector<std::string>& messages);

}  // namespace dravik::search
