/*
 * Chooses a repository's language from its tracked paths and maps languages to SCIP indexer
 * commands. The suffix table is the single source: the per-language command list and the sorted
 * language list are derived from it once, in function-local statics. Detection counts each tracked
 * file by its suffix, giving the repository's own code ten times the weight of code in trees
 * aside, and folds ".h" headers into C or C++. It then takes the highest count in a fixed
 * tie-break order and renames "tsx" and "kotlin" to the language their indexer is known by.
 */
#include "dravik/foreman/language.h"

#include <algorithm>
#include <map>
#include <set>

#include "dravik/base/text.h"
#include "dravik/config/config.h"
#include "dravik/foreman/index_run.h"
#include "dravik/foreman/steps.h"
#include "dravik/symbols/test_paths.h"
#include "dravik/syntax/grammars.h"
#include "dravik/syntax/languages.h"

namespace dravik::foreman {

const std::vector<LanguageIndexer>& LANGUAGE_INDEXERS() {
  static const std::vector<LanguageIndexer> table = {
      {".ts", "typescript", {"scip-typescript", "index"}},
      {".tsx", "typescript", {"scip-typescript", "index"}},
      {".py", "python", {"scip-python", "index"}},
      {".java", "java", {"scip-java", "index"}},
      {".kt", "java", {"scip-java", "index"}},
      {".swift", "swift", {"scip-swift"}},
  };
  return table;
}

const std::vector<std::pair<std::string, Command>>& INDEXER_BY_LANGUAGE() {
  // Rows are folded by language, so ".ts" and ".tsx" give one "typescript" entry and ".java" and
  // ".kt" give one "java" entry; each entry keeps the position where its language was first seen.
  static const auto table = [] {
    std::vector<std::pair<std::string, Command>> out;
    for (const auto& row : LANGUAGE_INDEXERS()) {
      bool seen = false;
      for (auto& [language, command] : out) {
        if (language == row.language) {
          // A later row for a language already present replaces the command, so the last row for
          // that language decides which command is kept.
          command = row.base_command;
          seen = true;
        }
      }
      if (!seen) out.emplace_back(row.language, row.base_command);
    }
    return out;
  }();
  return table;
}

const std::vector<std::string>& SCIP_LANGUAGES() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const auto& [language, command] : INDEXER_BY_LANGUAGE()) out.push_back(language);
    // Sorting puts the four table languages in the order "java", "python", "swift", "typescript".
    std::sort(out.begin(), out.end());
    return out;
  }();
  return names;
}

std::optional<Command> indexer_for(const std::string& language) {
  // A linear scan of four entries; syntax-only languages fall through to nullopt.
  for (const auto& [name, command] : INDEXER_BY_LANGUAGE()) {
    if (name == language) return command;
  }
  return std::nullopt;
}

namespace {

// Syntax languages in the order ties are broken.
const std::vector<std::string_view>& DETECTION_ORDER() {
  static const std::vector<std::string_view> order = [] {
    // The six SCIP-side names lead the order, and every other syntax language follows in the
    // factory table's iteration order, without duplicates.
    std::vector<std::string_view> out = {"typescript", "tsx", "python", "java", "kotlin", "swift"};
    for (const auto& [language, selection] : syntax::FACTORIES) {
      if (std::find(out.begin(), out.end(), language) == out.end()) out.push_back(language);
    }
    return out;
  }();
  return order;
}

// The file name of `path` when no component is an ignored directory.
std::optional<std::string> counted_name(const std::string& path) {
  const auto& ignored = config::IGNORED_DIRS();
  std::string last;
  size_t start = 0;
  // Splits on '/' and skips empty and "." components, so "src//./a.py" yields "a.py". A component
  // found in IGNORED_DIRS rejects the whole path.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string component = path.substr(start, end - start);
    if (!component.empty() && component != ".") {
      if (ignored.count(component)) return std::nullopt;
      last = component;
    }
    start = end + 1;
  }
  return last;
}

// Trees beside a repository's own code that hold other code: its
// playgrounds, copied-in dependencies and build output (tests, fixtures and
// examples are symbols::is_test_path's).
bool in_tree_aside(const std::string& path) {
  static const std::set<std::string, std::less<>> trees = {
      "playground", "playgrounds", "vendor", "vendored", "third_party", "dist", "build", "out"};
  std::size_t start = 0;
  // Only components followed by '/' are tested, so the file name itself never matches; in
  // "src/build" the name "build" is not a tree. Matching is case-insensitive, so "Vendor/x.py"
  // counts as aside.
  for (std::size_t slash; (slash = path.find('/', start)) != std::string::npos; start = slash + 1) {
    if (trees.contains(text::ascii_lower(std::string_view(path).substr(start, slash - start)))) {
      return true;
    }
  }
  return symbols::is_test_path(path);
}

// A file of the repository's own code outweighs this many beside it.
constexpr std::size_t kOwnCodeWeight = 10;

}  // namespace

std::string repository_language(std::string_view syntax_language) {
  if (syntax_language == "tsx") return "typescript";
  if (syntax_language == "kotlin") return "java";
  return std::string(syntax_language);
}

namespace detail {

std::optional<std::string> choose_language(const std::vector<std::string>& tracked) {
  std::map<std::string_view, size_t> counts;
  size_t headers = 0;
  for (const auto& path : tracked) {
    const auto name = counted_name(path);
    if (!name) continue;
    const auto suffix = text::path_suffix(*name);
    if (!suffix) continue;
    // With 3 own ".py" files (3×10=30) and 25 vendored ".ts" files (25×1=25), python wins.
    const std::size_t weight = in_tree_aside(path) ? 1 : kOwnCodeWeight;
    if (*suffix == ".h") {
      headers += weight;
    } else if (auto language = syntax::language_of_suffix(*suffix)) {
      counts[*language] += weight;
    }
  }
  // Headers join "cpp" only when some tracked file already counted as C++; otherwise they count as
  // "c".
  if (headers > 0) counts[counts.contains("cpp") ? "cpp" : "c"] += headers;
  std::optional<std::string_view> winner;
  size_t best = 0;
  for (std::string_view language : DETECTION_ORDER()) {
    auto found = counts.find(language);
    // Strict > means a tie keeps the language met earlier in DETECTION_ORDER, and a count of zero
    // never wins.
    if (found != counts.end() && found->second > best) {
      best = found->second;
      winner = language;
    }
  }
  if (!winner) return std::nullopt;
  return repository_language(*winner);
}

}  // namespace detail

std::string detect_language(const std::filesystem::path& repo_path) {
  // Lists the tracked files through git, then delegates to the overload below.
  return detect_language(repo_path, git_tracked_files(repo_path));
}

std::string detect_language(const std::filesystem::path& repo_path,
                            const std::vector<std::string>& tracked) {
  auto language = detail::choose_language(tracked);
  if (!language) {
    throw UnsupportedLanguageError(
        "no supported source files (.ts/.tsx/.py/.java/.kt/.swift) tracked under " +
        repo_path.string());
  }
  return *language;
}

}  // namespace dravik::foreman
