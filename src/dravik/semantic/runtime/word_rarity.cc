#include "dravik/semantic/runtime/word_rarity.h"

#include <algorithm>
#include <exception>

namespace dravik::semantic {

bool is_rare(std::size_t holding, std::size_t rows) {
  return holding <= std::max(RARE_ROW_FLOOR, rows / RARE_ROW_SHARE);
}

RareWords rare_words(SemanticStore& store, const std::string& slug) {
  return [&store, slug](const std::vector<std::string>& words) {
    std::vector<std::string> rare;
    try {
      const auto [rows, holding] = store.code_rows_holding(slug, words);
      for (std::size_t i = 0; i < words.size(); ++i) {
        if (is_rare(holding[i], rows)) rare.push_back(words[i]);
      }
    } catch (const std::exception&) {
      return std::vector<std::string>{};
    }
    return rare;
  };
}

}  // namespace dravik::semantic
