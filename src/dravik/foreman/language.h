// SCIP languages: which external indexer a repository may use, chosen from
// the suffixes of its git-tracked files.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace dravik::foreman {

using Command = std::vector<std::string>;

struct LanguageIndexer {
  std::string suffix;
  std::string language;
  Command base_command;
};

// Suffix → (SCIP language, base indexer command), in tie-break order. Not the
// syntax layer's suffix table: only suffixes that a SCIP indexer reads, and
// named by the indexer's language (".kt" counts for "java" because scip-java
// indexes Kotlin too; ".tsx" for "typescript").
const std::vector<LanguageIndexer>& LANGUAGE_INDEXERS();

// SCIP language → base indexer command, keys in first-seen order:
// "typescript", "python", "java", "swift".
const std::vector<std::pair<std::string, Command>>& INDEXER_BY_LANGUAGE();

// The base indexer command of `language`, nullopt when it has no indexer.
std::optional<Command> indexer_for(const std::string& language);

// The row of the suffix with the most tracked files (ties go to the earlier
// suffix of the table), skipping paths with a component in IGNORED_DIRS.
// Throws UnsupportedLanguageError when no tracked file has a listed suffix,
// NotAGitRepositoryError when git cannot list the files.
std::pair<std::string, Command> detect_language(const std::filesystem::path& repo_path);

namespace detail {
// The choice over already-listed paths (detect_language without git).
std::optional<LanguageIndexer> choose_language(const std::vector<std::string>& tracked);
}  // namespace detail

}  // namespace dravik::foreman
