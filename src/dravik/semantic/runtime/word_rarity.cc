#include "dravik/semantic/runtime/word_rarity.h"

#include <algorithm>
#include <exception>

namespace dravik::semantic {

bool is_rare(std::size_t holding, std::size_t rows, std::size_t share) {
  return holding <= std::max(RARE_ROW_FLOOR, rows / share);
}

RareWords rare_words(SemanticStore& store, const std::string& slug) {
  return [&store, slug](const std::vector<std::string>& words, std::size_t share) {
    std::vector<std::string> rare;
    try {
      const std::shared_ptr<const WordIndex> index = store.code_words(slug);
      for (const std::string& word : words) {
        if (!index || is_rare(index->holding(word), index->rows(), share)) rare.push_back(word);
      }
    } catch (const std::exception&) {
      return std::vector<std::string>{};
    }
    return rare;
  };
}

}  // namespace dravik::semantic
