/*
 * Ranks symbol candidates for a free-text query, then looks up where each one is defined. Tokens
 * from extract_tokens score candidates in the lower-case name map through a ScoreBoard, which
 * sorts by score and tie-breakers. search_symbols takes the best CANDIDATE_SCAN_CAP candidates and
 * places each with `place_of`, skipping those it cannot place, until `limit` hits are found. The
 * overload without `place_of` places candidates with DEFINITION_SQL, using a statement prepared on
 * first use and reused for every later candidate.
 */
#include "dravik/namefinder/search_symbols.h"

#include <algorithm>
#include <tuple>
#include <unordered_map>

#include "dravik/base/text.h"
#include "dravik/namefinder/extract_tokens.h"
#include "dravik/namefinder/lower_name_map.h"
#include "dravik/symbols/dotted_suffix_matches.h"

namespace dravik::namefinder {
namespace {

using symbols::Candidate;
using symbols::DescriptorKind;

// ORDER BY r.id LIMIT 1 picks the first recorded enclosing range when a symbol has several. Lines
// come back zero-based.
constexpr const char* DEFINITION_SQL =
    "SELECT d.relative_path, r.start_line, r.end_line FROM defn_enclosing_ranges r "
    "JOIN global_symbols s ON s.id = r.symbol_id JOIN documents d ON d.id = r.document_id "
    "WHERE s.symbol = ? ORDER BY r.id LIMIT 1";

// A lower value ranks first among equal scores. Kinds not listed get 99 and sort after all listed
// kinds.
int kind_priority(DescriptorKind kind) {
  switch (kind) {
    case DescriptorKind::TYPE:
      return 0;
    case DescriptorKind::METHOD:
      return 1;
    case DescriptorKind::TERM:
      return 2;
    case DescriptorKind::NAMESPACE:
      return 3;
    case DescriptorKind::META:
      return 4;
    default:
      return 99;
  }
}

// Scores in the order candidates first scored; equal records share a score.
class ScoreBoard {
 public:
  void gain(const Candidate& candidate, int points) {
    // index_ records each candidate's position in scored_, so equal candidates add to one entry
    // and scored_ keeps the order of first scoring.
    auto [it, inserted] = index_.try_emplace(candidate, scored_.size());
    if (inserted) scored_.push_back({candidate, 0});
    scored_[it->second].score += points;
  }
  void gain_all(const std::vector<Candidate>* candidates, int points) {
    if (candidates == nullptr) return;
    for (const Candidate& candidate : *candidates) gain(candidate, points);
  }

  // Callable only on an rvalue. The pointers into scored_ stay valid because nothing is added
  // after ranking starts.
  std::vector<Candidate> ranked() && {
    struct Keyed {
      // The score is negated so an ascending sort puts the highest score first.
      int neg_score;
      int priority;
      std::size_t length;
      const Candidate* candidate;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(scored_.size());
    for (const Scored& s : scored_) {
      keyed.push_back({-s.score, kind_priority(s.candidate.kind),
                       text::length(s.candidate.dotted_path), &s.candidate});
    }
    // stable_sort keeps first-scored order for entries whose score, kind, length and dotted path
    // are all equal.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
      return std::tie(a.neg_score, a.priority, a.length, a.candidate->dotted_path) <
             std::tie(b.neg_score, b.priority, b.length, b.candidate->dotted_path);
    });
    std::vector<Candidate> out;
    out.reserve(keyed.size());
    for (const Keyed& k : keyed) out.push_back(*k.candidate);
    return out;
  }

 private:
  struct Scored {
    Candidate candidate;
    int score;
  };
  std::vector<Scored> scored_;
  std::unordered_map<Candidate, std::size_t> index_;
};

bool is_dotted(const std::string& token) { return token.find('.') != std::string::npos; }

}  // namespace

std::vector<Candidate> ranked_candidates(const symbols::NameMap& lower_map,
                                         const std::vector<std::string>& tokens) {
  ScoreBoard board;
  for (const std::string& token : tokens) {
    if (is_dotted(token)) {
      for (const Candidate& candidate :
           symbols::dotted_suffix_matches(lower_map, token, {.case_sensitive = false})) {
        board.gain(candidate, 1);
      }
    } else {
      board.gain_all(lower_map.find(token), 1);
    }
  }
  // Adjacent undotted tokens joined score 2. For example, "user" and "service" look up
  // "userservice", which outranks a single-token match worth 1.
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    if (is_dotted(tokens[i]) || is_dotted(tokens[i + 1])) continue;
    board.gain_all(lower_map.find(tokens[i] + tokens[i + 1]), 2);
  }
  return std::move(board).ranked();
}

std::vector<SymbolHit> search_symbols(sqlite::Database& conn, std::string_view query, int limit,
                                      const PlaceOf& place_of) {
  std::vector<std::string> tokens = extract_tokens(query);
  if (tokens.empty()) return {};
  std::shared_ptr<const symbols::NameMap> map = lower_map(conn);
  std::vector<Candidate> ranked = ranked_candidates(*map, tokens);
  // The cap applies before placement, so at most 200 candidates are looked up per search, even
  // when many cannot be placed.
  if (ranked.size() > CANDIDATE_SCAN_CAP) ranked.resize(CANDIDATE_SCAN_CAP);

  std::vector<SymbolHit> hits;
  // Checked after the map is built and ranked, so a non-positive limit still reads the database
  // when the query has tokens.
  if (limit <= 0) return hits;
  for (const Candidate& candidate : ranked) {
    std::optional<DefinitionPlace> place = place_of(candidate.symbol);
    if (!place) continue;
    hits.push_back(SymbolHit{.file_path = std::move(place->file_path),
                             .start_line = place->start_line,
                             .end_line = place->end_line,
                             .dotted_path = candidate.dotted_path,
                             .kind = candidate.kind,
                             .symbol = candidate.symbol});
    if (hits.size() == static_cast<std::size_t>(limit)) break;
  }
  return hits;
}

std::vector<SymbolHit> search_symbols(sqlite::Database& conn, std::string_view query, int limit) {
  // The statement is prepared lazily, only once a candidate needs placing, and it is reset before
  // each new bind.
  std::optional<sqlite::Statement> definition;
  return search_symbols(
      conn, query, limit, [&](const std::string& symbol) -> std::optional<DefinitionPlace> {
        if (!definition) definition.emplace(conn.prepare(DEFINITION_SQL));
        definition->reset();
        definition->bind_text(1, symbol);
        if (!definition->step()) return std::nullopt;
        // A matched range without line numbers is an error rather than a skip, so the whole search
        // throws.
        if (definition->column_is_null(1) || definition->column_is_null(2)) {
          throw ValueError("definition range of " + text::quoted(symbol) + " has no line number");
        }
        // Stored lines are zero-based, and +1 makes them 1-based. For example, a row with
        // start_line 0 gives 1.
        return DefinitionPlace{definition->column_text(0), definition->column_int64(1) + 1,
                               definition->column_int64(2) + 1};
      });
}

}  // namespace dravik::namefinder
