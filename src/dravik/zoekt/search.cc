/*
 * Runs a compiled query over loaded shards in two passes. The first walks every document of each
 * shard whose repository is not ruled out, counts matches of the shown terms within the
 * TotalMaxMatchCount budget and keeps each hit as a Candidate. The second ranks the candidates and
 * cuts lines and fragments for display under the file and line limits. list_repositories groups
 * shards by repository name and reports those the query selects.
 */
#include "dravik/zoekt/search.h"

#include <algorithm>
#include <map>
#include <string_view>

namespace dravik::zoekt {
namespace {

// Fragments gathered per shown term and file before lines are cut.
constexpr size_t kMaxFragmentsPerTerm = 10000;

// Points into the shards for the span of search; terms_matched and name_matched are the ranking
// keys.
struct Candidate {
  const LoadedShard* shard = nullptr;
  const IndexedDocument* document = nullptr;
  int terms_matched = 0;
  bool name_matched = false;
};

std::string_view base_name(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The next position to search from after `match` (past an empty match).
size_t after(const MatchRange& match) {
  // Stepping one past an empty match keeps the loop from finding it again forever.
  return match.end > match.begin ? match.end : match.begin + 1;
}

// Whether the empty match at the very end of a non-empty content, which
// would stand on a line that does not exist, is to be passed over.
bool is_trailing_empty(const MatchRange& match, const std::string& content) {
  return match.begin == match.end && match.begin == content.size() && !content.empty();
}

// Counts the matches of the shown terms in one file, at most `budget`.
std::int64_t count_matches(const CompiledQuery& query, const IndexedDocument& document,
                           std::int64_t budget, Candidate& candidate) {
  std::int64_t count = 0;
  for (const size_t term : query.shown_terms()) {
    const TermMatcher& matcher = query.matcher(term);
    std::int64_t term_count = 0;
    // The budget is shared by all shown terms of the file and compared against the running total;
    // 0 means no limit.
    for (auto match = matcher.find(document, 0); match && (budget == 0 || count < budget);
         match = matcher.find(document, after(*match))) {
      if (is_trailing_empty(*match, document.content)) break;
      ++term_count;
      ++count;
    }
    // A term adds to the ranking when it matched at least once in this file.
    if (term_count > 0) ++candidate.terms_matched;
  }
  return count;
}

bool base_name_matches(const CompiledQuery& query, const IndexedDocument& document) {
  const std::string_view name = base_name(document.path);
  // Wraps the base name as a document, with path, content and folded copy, so the term matchers
  // test it unchanged; for src/a/Foo.cc they test Foo.cc.
  const IndexedDocument name_only{std::string(name), std::string(name), fold_ascii(name)};
  return std::any_of(query.shown_terms().begin(), query.shown_terms().end(), [&](size_t term) {
    return query.matcher(term).find(name_only, 0).has_value();
  });
}

// The first `max_lines` lines (0: all) of `document` that hold a match of a
// shown term, with the matches as fragments.
std::vector<LineMatch> shown_lines(const CompiledQuery& query, const IndexedDocument& document,
                                   std::int64_t max_lines) {
  std::vector<MatchRange> ranges;
  for (const size_t term : query.shown_terms()) {
    const TermMatcher& matcher = query.matcher(term);
    size_t taken = 0;
    // Each term contributes at most kMaxFragmentsPerTerm ranges, so one file's match list stays
    // bounded.
    for (auto match = matcher.find(document, 0); match && taken < kMaxFragmentsPerTerm;
         match = matcher.find(document, after(*match))) {
      if (is_trailing_empty(*match, document.content)) break;
      ranges.push_back(*match);
      ++taken;
    }
  }
  // Ranges of all terms are merged in text order, so lines are built in one forward scan.
  std::sort(ranges.begin(), ranges.end(), [](const MatchRange& a, const MatchRange& b) {
    return a.begin != b.begin ? a.begin < b.begin : a.end < b.end;
  });
  const std::string& content = document.content;
  std::vector<LineMatch> lines;
  std::int64_t line_number = 1;
  size_t counted_to = 0, line_start = 0, line_end = 0;
  bool have_line = false;
  for (const MatchRange& range : ranges) {
    // A range starting at or before line_end belongs to the current line, even when it runs past
    // its newline.
    if (!have_line || range.begin > line_end) {
      // max_lines is checked only before opening a new line; 0 or a negative value means every
      // line.
      if (max_lines > 0 && static_cast<std::int64_t>(lines.size()) == max_lines) break;
      line_number += std::count(content.begin() + static_cast<std::ptrdiff_t>(counted_to),
                                content.begin() + static_cast<std::ptrdiff_t>(range.begin), '\n');
      counted_to = range.begin;
      const size_t previous_break =
          range.begin == 0 ? std::string::npos : content.rfind('\n', range.begin - 1);
      line_start = previous_break == std::string::npos ? 0 : previous_break + 1;
      line_end = std::min(content.find('\n', range.begin), content.size());
      lines.push_back({line_number, content.substr(line_start, line_end - line_start), false, {}});
      have_line = true;
    }
    // LineOffset is relative to the line's start, Offset to the whole content.
    lines.back().fragments.push_back({static_cast<std::int64_t>(range.begin - line_start),
                                      static_cast<std::int64_t>(range.begin),
                                      static_cast<std::int64_t>(range.end - range.begin)});
  }
  return lines;
}

// The file-name match of a file selected by positive path terms: the path
// as its line, each term's first match as a fragment.
LineMatch file_name_line(const CompiledQuery& query, const std::string& path) {
  // Line number 0 and file_name true mark a match on the path rather than on the content.
  LineMatch line{0, path, true, {}};
  for (const size_t term : query.shown_path_terms()) {
    if (const auto match = query.matcher(term).find_in_name(path)) {
      line.fragments.push_back({static_cast<std::int64_t>(match->begin),
                                static_cast<std::int64_t>(match->begin),
                                static_cast<std::int64_t>(match->end - match->begin)});
    }
  }
  return line;
}

}  // namespace

SearchResult search(const ShardList& shards, const CompiledQuery& query,
                    const SearchLimits& limits) {
  SearchResult result;
  std::vector<Candidate> candidates;
  // Without shown content terms, a matching file counts as one match and shows no content lines.
  const bool shows_content = !query.shown_terms().empty();
  for (const auto& shard : shards) {
    if (result.stats.match_limit_hit) break;
    const auto repository_matches = query.repository_term_matches(shard->repository);
    // A repository that surely fails the query skips its whole shard, whose documents are then not
    // counted as considered.
    if (query.evaluate_repository(repository_matches) == Truth::no) continue;
    for (const IndexedDocument& document : shard->documents) {
      ++result.stats.files_considered;
      if (!query.evaluate_document(document, repository_matches)) continue;
      Candidate candidate{shard.get(), &document};
      if (shows_content) {
        // What remains of the total budget: with a maximum of 100 and 97 counted, 3 are left; 0
        // passes no limit.
        const std::int64_t budget =
            limits.max_matches > 0 ? limits.max_matches - result.stats.match_count : 0;
        result.stats.match_count += count_matches(query, document, budget, candidate);
        candidate.name_matched = base_name_matches(query, document);
      } else {
        ++result.stats.match_count;
      }
      ++result.stats.file_count;
      candidates.push_back(candidate);
      // Reaching the limit stops this shard, and the check at the top of the outer loop stops
      // every later one.
      if (limits.max_matches > 0 && result.stats.match_count >= limits.max_matches) {
        result.stats.match_limit_hit = true;
        break;
      }
    }
  }
  // A stable sort, so candidates tied on both keys keep their shard and document order.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) {
                     if (a.terms_matched != b.terms_matched)
                       return a.terms_matched > b.terms_matched;
                     return a.name_matched > b.name_matched;
                   });

  // Without a line limit this goes negative as lines are subtracted, which shown_lines also treats
  // as no limit and the check below ignores.
  std::int64_t lines_left = limits.max_lines;
  for (const Candidate& candidate : candidates) {
    if (limits.max_files > 0 &&
        static_cast<std::int64_t>(result.files.size()) >= limits.max_files) {
      break;
    }
    if (limits.max_lines > 0 && lines_left <= 0) break;
    FileMatch file{
        candidate.shard->repository, candidate.document->path, candidate.shard->commit, {}};
    if (shows_content) {
      file.lines = shown_lines(query, *candidate.document, lines_left);
    } else if (!query.shown_path_terms().empty()) {
      file.lines.push_back(file_name_line(query, candidate.document->path));
    }
    lines_left -= static_cast<std::int64_t>(file.lines.size());
    result.files.push_back(std::move(file));
  }
  return result;
}

std::vector<RepositoryListing> list_repositories(const ShardList& shards,
                                                 const CompiledQuery& query) {
  // std::map groups every shard of one repository and yields the listings sorted by name.
  std::map<std::string, std::vector<const LoadedShard*>> by_name;
  for (const auto& shard : shards) by_name[shard->repository].push_back(shard.get());
  std::vector<RepositoryListing> listings;
  for (const auto& [name, parts] : by_name) {
    const auto repository_matches = query.repository_term_matches(name);
    const Truth truth = query.evaluate_repository(repository_matches);
    // A yes qualifies outright only when the query has no file conditions; otherwise, unless the
    // repository is ruled out, some document must satisfy the query.
    bool selected = truth == Truth::yes && !query.looks_at_files();
    if (truth != Truth::no && query.looks_at_files()) {
      selected = std::any_of(parts.begin(), parts.end(), [&](const LoadedShard* shard) {
        return std::any_of(shard->documents.begin(), shard->documents.end(),
                           [&](const IndexedDocument& document) {
                             return query.evaluate_document(document, repository_matches);
                           });
      });
    }
    if (!selected) continue;
    // The commit comes from the group's first shard; Shards counts the shards sharing the name.
    RepositoryListing listing{name, parts.front()->commit, 0, 0,
                              static_cast<std::int64_t>(parts.size())};
    for (const LoadedShard* shard : parts) {
      listing.documents += static_cast<std::int64_t>(shard->documents.size());
      listing.content_bytes += shard->content_bytes;
    }
    listings.push_back(std::move(listing));
  }
  return listings;
}

}  // namespace dravik::zoekt
