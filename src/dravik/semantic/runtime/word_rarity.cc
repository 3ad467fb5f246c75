/*
 * Decides rarity from a holder count and builds the RareWords lookups. Each lookup reads the code
 * word index through the store or table it was given on every call, then keeps the words that
 * index makes rare.
 */
#include "dravik/semantic/runtime/word_rarity.h"

#include <algorithm>
#include <exception>

namespace dravik::semantic {

bool is_rare(std::size_t holding, std::size_t rows, std::size_t share) {
  // The floor wins in small tables: 50 rows with share 100 gives 50 / 100 = 0, so up to 3 holders
  // is rare; with 1000 rows, up to 10 is.
  return holding <= std::max(RARE_ROW_FLOOR, rows / share);
}

namespace {

// The lookup over the code words that `read` gives (null: no table).
template <class Read>
RareWords rare_among(Read read) {
  return [read](const std::vector<std::string>& words, std::size_t share) {
    std::vector<std::string> rare;
    try {
      const std::shared_ptr<const WordIndex> index = read();
      for (const std::string& word : words) {
        // A null index means no table, which holds no word, so every word counts as rare.
        if (!index || is_rare(index->holding(word), index->rows(), share)) rare.push_back(word);
      }
    } catch (const std::exception&) {
      return std::vector<std::string>{};
    }
    return rare;
  };
}

}  // namespace

RareWords rare_words(SemanticStore& store, const std::string& slug) {
  // The slug is copied into the lambda, but the store is held by reference, which is why the store
  // must outlive the lookup.
  return rare_among([&store, slug] { return store.code_words(slug); });
}

RareWords rare_words(TableReader& table) {
  return rare_among([&table] { return table.code_words(); });
}

}  // namespace dravik::semantic
