// What the live snapshot of a repository tells of its syntax layer, as
// `status` and `list` show it: the extraction counts, the files that parsed
// partly or not at all, and how much of a Python repository SCIP covered.
// Opens the snapshot of the default data root read-only for the call.
#pragma once

#include <optional>
#include <string>

#include "dravik/declbase/facts.h"
#include "dravik/foreman/run_summary.h"

namespace dravik::commands {

struct SyntaxGaps {
  // nullopt for a legacy snapshot, which recorded none.
  std::optional<declbase::CoverageCounts> counts;
  // The files named by kind, when the snapshot has the syntax tables.
  std::optional<foreman::RunSummary> files;
  std::optional<std::string> partial_scip;
};

// nullopt when nothing is published or the snapshot cannot be read.
std::optional<SyntaxGaps> read_syntax_gaps(const std::string& slug);

}  // namespace dravik::commands
