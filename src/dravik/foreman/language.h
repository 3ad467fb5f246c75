// Repository languages: the language a repository is recorded under, chosen
// from its git-tracked files among every language the syntax layer knows,
// and the SCIP indexer that language has, if any.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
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

// The keys of INDEXER_BY_LANGUAGE() in alphabetical order: the languages a
// --language choice may name.
const std::vector<std::string>& SCIP_LANGUAGES();

// The base indexer command of `language`, nullopt when it has no indexer.
std::optional<Command> indexer_for(const std::string& language);

// The name a repository of syntax language `syntax_language` is recorded
// under: the SCIP language for the languages an indexer reads ("tsx" is
// "typescript", "kotlin" is "java"), the syntax language's own name otherwise.
std::string repository_language(std::string_view syntax_language);

// The repository language of the syntax language with the most tracked files,
// skipping paths with a component in IGNORED_DIRS. A file counts by its
// suffix (the text from the last "." of its name, when that "." is neither
// its first nor its last character), a ".h" header as C++ when a tracked
// file selects C++. A file under a tree of tests, fixtures, examples,
// playgrounds, vendored code or build output (or named as a test) counts a
// tenth of one of the repository's own code, so that a repository's many
// fixtures of another language do not decide it. Ties go to the language earlier in "typescript",
// "tsx", "python", "java", "kotlin", "swift", then the syntax table's order. A language may have no
// SCIP indexer (indexer_for). Throws UnsupportedLanguageError when no tracked file has a known
// suffix, NotAGitRepositoryError when git cannot list the files.
std::string detect_language(const std::filesystem::path& repo_path);
// The same over the tracked paths git listed already (git::listed_paths).
std::string detect_language(const std::filesystem::path& repo_path,
                            const std::vector<std::string>& tracked);

namespace detail {
// The choice over already-listed paths (detect_language without git).
std::optional<std::string> choose_language(const std::vector<std::string>& tracked);
}  // namespace detail

}  // namespace dravik::foreman
