#include "dravik/semantic/runtime/fusion.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <string_view>
#include <tuple>

#include "dravik/base/text.h"

namespace dravik::semantic {
namespace {

using FusionKey = std::tuple<std::string, std::int64_t, std::int64_t>;

// The fields an entry shows.
struct DisplayRow {
  std::string file_path;
  std::int64_t start_line = 0;
  std::int64_t end_line = 0;
  std::optional<std::string> symbol_name;
  std::string content;
};

struct Entry {
  double score = 0.0;
  std::vector<std::string> sources;
  std::optional<DisplayRow> row;
};

class Fusion {
 public:
  explicit Fusion(int k) : k_(k) {}

  void add(const FusionKey& key, int rank, const char* source, std::optional<DisplayRow> row) {
    auto [it, fresh] = index_.try_emplace(key, entries_.size());
    if (fresh) entries_.emplace_back();
    Entry& entry = entries_[it->second];
    // Each source lists its hits best first, so its first credit to an
    // entry is its best rank there: one source is one vote, however many of
    // its lines a chunk holds.
    if (std::find(entry.sources.begin(), entry.sources.end(), source) != entry.sources.end()) {
      return;
    }
    entry.sources.emplace_back(source);
    entry.score += 1.0 / (k_ + rank);
    if (!entry.row) entry.row = std::move(row);
  }

  std::vector<FusedHit> hits(const std::string& repo) && {
    std::vector<FusedHit> hits;
    hits.reserve(entries_.size());
    for (Entry& entry : entries_) {
      // Every entry is made by a contribution that brings its row.
      DisplayRow& row = *entry.row;
      hits.push_back(FusedHit{
          .repo = repo,
          .file_path = std::move(row.file_path),
          .start_line = row.start_line,
          .end_line = row.end_line,
          .symbol_name = std::move(row.symbol_name),
          .content = text::slice(row.content, 0, CONTENT_TRUNCATE),
          .score = entry.score,
          .sources = std::move(entry.sources),
      });
    }
    std::stable_sort(hits.begin(), hits.end(),
                     [](const FusedHit& a, const FusedHit& b) { return a.score > b.score; });
    return hits;
  }

 private:
  int k_;
  std::map<FusionKey, std::size_t> index_;
  std::vector<Entry> entries_;  // in order of insertion
};

DisplayRow display_row(const VectorRow& row) {
  return DisplayRow{row.file_path, row.start_line, row.end_line, row.symbol_name, row.content};
}

bool holds(const VectorRow& row, const std::string& path, std::int64_t line) {
  return row.file_path == path && row.start_line <= line && line <= row.end_line;
}

// The chunk that takes a hit on `line` of `path`: the first vector row that
// holds it, else the narrowest file chunk that does (the first of equals).
const VectorRow* holding_chunk(const std::vector<VectorRow>& vector_rows,
                               const std::vector<VectorRow>& file_chunks, const std::string& path,
                               std::int64_t line) {
  for (const VectorRow& row : vector_rows) {
    if (holds(row, path, line)) return &row;
  }
  const VectorRow* narrowest = nullptr;
  for (const VectorRow& row : file_chunks) {
    if (!holds(row, path, line)) continue;
    if (!narrowest || row.end_line - row.start_line < narrowest->end_line - narrowest->start_line) {
      narrowest = &row;
    }
  }
  return narrowest;
}

// The words of a name, lower-case: its runs of letters and digits, cut
// where a lower-case letter or digit meets a capital and before the last
// capital of a run followed by a lower-case letter ("find_user_password",
// "readAsCSV", "HTTPResponse" give find user password, read as csv, http
// response).
std::vector<std::string> name_words(std::string_view name) {
  std::vector<std::string> words;
  std::string word;
  const auto cut = [&] {
    if (!word.empty()) words.push_back(std::move(word));
    word.clear();
  };
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (!std::isalnum(static_cast<unsigned char>(c))) {
      cut();
      continue;
    }
    if (std::isupper(static_cast<unsigned char>(c)) && i > 0) {
      const char before = name[i - 1];
      const bool after_lower = std::islower(static_cast<unsigned char>(before)) ||
                               std::isdigit(static_cast<unsigned char>(before));
      const bool ends_capitals = std::isupper(static_cast<unsigned char>(before)) &&
                                 i + 1 < name.size() &&
                                 std::islower(static_cast<unsigned char>(name[i + 1]));
      if (after_lower || ends_capitals) cut();
    }
    word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  cut();
  return words;
}

// Whether a word of a name says `word` of a question: the same word, or
// its abbreviation by at least ABBREVIATION_KEEPS letters that leaves out at
// least ABBREVIATION_DROPS letters ("param" of "parameter", "config" of
// "configuration"; "password" is no abbreviation of "passwords").
constexpr std::size_t ABBREVIATION_KEEPS = 4;
constexpr std::size_t ABBREVIATION_DROPS = 3;
bool says(const std::string& name_word, const std::string& word) {
  if (name_word == word) return true;
  if (name_word.size() < ABBREVIATION_KEEPS ||
      word.size() < name_word.size() + ABBREVIATION_DROPS || !word.starts_with(name_word)) {
    return false;
  }
  return std::all_of(word.begin() + static_cast<std::ptrdiff_t>(name_word.size()), word.end(),
                     [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; });
}

// How many of `words` the chunk's symbol name says.
std::size_t words_named(const VectorRow& row, const std::vector<std::string>& words) {
  const std::vector<std::string> parts = name_words(row.symbol_name);
  return std::count_if(words.begin(), words.end(), [&](const std::string& word) {
    return std::any_of(parts.begin(), parts.end(),
                       [&](const std::string& part) { return says(part, word); });
  });
}

bool inside(const VectorRow& row, const namefinder::SymbolHit& hit) {
  return row.file_path == hit.file_path && hit.start_line <= row.start_line &&
         row.end_line <= hit.end_line;
}

// The chunk that takes a symbol hit. Of a definition that spans several
// chunks (a class), the part the question asks about: the vector row inside
// it whose name says the most of the question's other words, the first of
// equals (asked what HTTPPasswordMgr returns when no password is stored,
// its find_user_password), else the table chunk inside it so named, else
// the first vector row inside it (the part the query is nearest to); of any
// other, the chunk that holds its first line.
const VectorRow* defining_chunk(const std::vector<VectorRow>& vector_rows,
                                const std::vector<VectorRow>& file_chunks,
                                const namefinder::SymbolHit& hit,
                                const std::vector<std::string>& question_words) {
  for (const std::vector<VectorRow>* rows : {&vector_rows, &file_chunks}) {
    const VectorRow* best = nullptr;
    std::size_t most = 0;
    for (const VectorRow& row : *rows) {
      if (!inside(row, hit)) continue;
      const std::size_t named = words_named(row, question_words);
      if (named > most) {
        best = &row;
        most = named;
      }
    }
    if (best) return best;
  }
  for (const VectorRow& row : vector_rows) {
    if (inside(row, hit)) return &row;
  }
  return holding_chunk(vector_rows, file_chunks, hit.file_path, hit.start_line);
}

}  // namespace

std::vector<FusedHit> reciprocal_rank_fusion(const std::string& repo,
                                             const std::vector<VectorRow>& vector_rows,
                                             const std::vector<search::ZoektHit>& zoekt_hits,
                                             const std::vector<namefinder::SymbolHit>& symbol_hits,
                                             const std::vector<VectorRow>& file_chunks,
                                             const std::vector<std::string>& question_words,
                                             int k) {
  Fusion fusion(k);
  // A chunk's entry is keyed by its own span and shows it.
  const auto credit_chunk = [&](const VectorRow& row, int rank, const char* source) {
    fusion.add({row.file_path, row.start_line, row.end_line}, rank, source, display_row(row));
  };
  int rank = 0;
  for (const VectorRow& row : vector_rows) credit_chunk(row, ++rank, "vector");
  rank = 0;
  for (const search::ZoektHit& hit : zoekt_hits) {
    ++rank;
    if (const VectorRow* chunk =
            holding_chunk(vector_rows, file_chunks, hit.path, hit.line_number)) {
      credit_chunk(*chunk, rank, "zoekt");
    } else {
      fusion.add(
          {hit.path, hit.line_number, hit.line_number}, rank, "zoekt",
          DisplayRow{hit.path, hit.line_number, hit.line_number, std::nullopt, hit.line_text});
    }
  }
  rank = 0;
  for (const namefinder::SymbolHit& hit : symbol_hits) {
    ++rank;
    if (const VectorRow* chunk = defining_chunk(vector_rows, file_chunks, hit, question_words)) {
      credit_chunk(*chunk, rank, "symbol");
    } else {
      fusion.add({hit.file_path, hit.start_line, hit.end_line}, rank, "symbol",
                 DisplayRow{hit.file_path, hit.start_line, hit.end_line, hit.dotted_path, ""});
    }
  }
  return std::move(fusion).hits(repo);
}

}  // namespace dravik::semantic
