#include "dravik/foreman/language.h"

#include <map>

#include "dravik/base/text.h"
#include "dravik/config/config.h"
#include "dravik/foreman/index_run.h"
#include "dravik/foreman/steps.h"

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
  static const auto table = [] {
    std::vector<std::pair<std::string, Command>> out;
    for (const auto& row : LANGUAGE_INDEXERS()) {
      bool seen = false;
      for (auto& [language, command] : out) {
        if (language == row.language) {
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

std::optional<Command> indexer_for(const std::string& language) {
  for (const auto& [name, command] : INDEXER_BY_LANGUAGE()) {
    if (name == language) return command;
  }
  return std::nullopt;
}

namespace detail {

std::optional<LanguageIndexer> choose_language(const std::vector<std::string>& tracked) {
  const auto& ignored = config::IGNORED_DIRS();
  std::map<std::string, size_t> counts;
  for (const auto& path : tracked) {
    bool skip = false;
    std::string last;
    size_t start = 0;
    while (start <= path.size()) {
      size_t end = path.find('/', start);
      if (end == std::string::npos) end = path.size();
      std::string component = path.substr(start, end - start);
      if (!component.empty() && component != ".") {
        if (ignored.count(component)) skip = true;
        last = component;
      }
      start = end + 1;
    }
    if (skip) continue;
    ++counts[std::string(text::path_suffix(last).value_or(""))];
  }
  const LanguageIndexer* winner = nullptr;
  size_t best = 0;
  for (const auto& row : LANGUAGE_INDEXERS()) {
    size_t n = counts.count(row.suffix) ? counts[row.suffix] : 0;
    if (n > best) {
      best = n;
      winner = &row;
    }
  }
  if (winner == nullptr) return std::nullopt;
  return *winner;
}

}  // namespace detail

std::pair<std::string, Command> detect_language(const std::filesystem::path& repo_path) {
  auto row = detail::choose_language(git_tracked_files(repo_path));
  if (!row) {
    throw UnsupportedLanguageError(
        "no supported source files (.ts/.tsx/.py/.java/.kt/.swift) tracked under " +
        repo_path.string());
  }
  return {row->language, row->base_command};
}

}  // namespace dravik::foreman
