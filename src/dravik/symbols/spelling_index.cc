#include "dravik/symbols/spelling_index.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "dravik/base/text.h"
#include "dravik/symbols/parse_symbol.h"
#include "dravik/symbols/scip_name_map.h"
#include "dravik/symbols/spelling.h"

namespace dravik::symbols {
namespace {

enum class Role { declaration, module, local };

Role role_of(const Candidate& candidate, const std::string& name) {
  if (candidate.source == "scip" && !is_declaration(name, candidate.kind)) return Role::local;
  if (candidate.kind == DescriptorKind::NAMESPACE || candidate.kind == DescriptorKind::META) {
    return Role::module;
  }
  return Role::declaration;
}

using Segments = std::vector<std::string>;

Segments lowered(const Segments& segments) {
  Segments out;
  out.reserve(segments.size());
  for (const std::string& segment : segments) out.push_back(text::lower(segment));
  return out;
}

// True for the suffix of a TypeScript or JavaScript file name.
bool is_script_suffix(std::string_view segment) {
  static constexpr std::string_view kSuffixes[] = {"ts", "tsx", "mts", "cts",
                                                   "js", "jsx", "mjs", "cjs"};
  return std::find(std::begin(kSuffixes), std::end(kSuffixes), segment) != std::end(kSuffixes);
}

// How many segments of a declaration's name spell the CommonJS exports
// object it is assigned on ("exports", "module.exports"); 0 for none.
std::size_t commonjs_exports_prefix(const Segments& segments) {
  if (segments.size() > 1 && segments[0] == "exports") return 1;
  if (segments.size() > 2 && segments[0] == "module" && segments[1] == "exports") return 2;
  return 0;
}

// The name of a TypeScript or JavaScript file without its suffix
// ("vanilla" of "vanilla.ts", "index" of "index.d.ts"); nullopt for any
// other name.
std::optional<std::string> script_stem(const std::string& file) {
  for (std::string_view suffix : {".d.ts", ".d.mts", ".d.cts", ".ts", ".tsx", ".mts", ".cts", ".js",
                                  ".jsx", ".mjs", ".cjs"}) {
    if (file.size() > suffix.size() && file.ends_with(suffix)) {
      return file.substr(0, file.size() - suffix.size());
    }
  }
  return std::nullopt;
}

// The qualified name of a SCIP declaration inside a file's namespace
// (src/`vanilla.ts`/createStore.) with the file named without its suffix,
// as the syntax baseline names its declarations under their file
// ("src.vanilla.createStore"); nullopt for any other candidate.
std::optional<Segments> without_file_suffix(const Candidate& candidate) {
  const auto parsed = parse_symbol(candidate.symbol);
  const auto kinds = enclosing_kinds(candidate.symbol);
  if (!parsed || !kinds || kinds->size() != parsed->parents.size()) return std::nullopt;
  for (std::size_t i = 0; i < parsed->parents.size(); ++i) {
    if ((*kinds)[i] != DescriptorKind::NAMESPACE) continue;
    const auto stem = script_stem(parsed->parents[i]);
    if (!stem) continue;
    Segments names;
    for (std::size_t j = 0; j < i; ++j) names.push_back(parsed->parents[j]);
    Segments rest = name_segments(*stem);
    names.insert(names.end(), rest.begin(), rest.end());
    for (std::size_t j = i + 1; j < parsed->parents.size(); ++j) {
      rest = name_segments(parsed->parents[j]);
      names.insert(names.end(), rest.begin(), rest.end());
    }
    rest = name_segments(parsed->name);
    names.insert(names.end(), rest.begin(), rest.end());
    return names;
  }
  return std::nullopt;
}

// The names a candidate answers to: its qualified name, and for a
// declaration whose location is known (the syntax baseline, whose names
// hold no module), that name under its file's path without the suffix
// ("src/standard.rs" and "StandardImpl.wtr": "standard::StandardImpl::wtr";
// a CommonJS export without its `exports`), as for a SCIP declaration in a
// file's namespace ("src/`vanilla.ts`/createStore.": "vanilla.createStore");
// for a module, the module's name without "__init__" and, for a file's
// namespace ("`index.ts`"), without the file's suffix as well.
std::vector<Segments> names_of(const Candidate& candidate, bool module, bool file_namespace) {
  Segments segments = name_segments(candidate.dotted_path);
  if (!module && candidate.source == "scip") {
    if (auto in_file = without_file_suffix(candidate)) return {segments, std::move(*in_file)};
  }
  if (!module && candidate.location) {
    const std::string& path = candidate.location->path;
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    Segments in_file =
        name_segments(dot != std::string::npos && (slash == std::string::npos || dot > slash)
                          ? path.substr(0, dot)
                          : path);
    // What a CommonJS module exports is the module's own
    // (`exports.json` of lib/express.js: "express.json").
    in_file.insert(in_file.end(), segments.begin() + commonjs_exports_prefix(segments),
                   segments.end());
    return {segments, in_file};
  }
  if (!module) {
    // A TypeScript declaration under its module's path without the file's
    // suffix ("src/`hono.ts`/Hono#": "src/hono.Hono"), as a Python one is.
    Segments without_suffix;
    for (std::size_t i = 0; i < segments.size(); ++i) {
      const bool suffix = i > 0 && i + 1 < segments.size() && is_script_suffix(segments[i]);
      if (!suffix) without_suffix.push_back(segments[i]);
    }
    if (without_suffix.size() == segments.size()) return {segments};
    return {segments, without_suffix};
  }
  if (segments.empty()) return {segments};
  if (candidate.kind == DescriptorKind::META) {
    segments.pop_back();
    return {segments};
  }
  if (!file_namespace) return {segments};
  Segments without_suffix(segments.begin(), segments.end() - 1);
  return {segments, without_suffix};
}

bool is_path_like(std::string_view query) {
  return query.find('/') != std::string_view::npos || query.find('\\') != std::string_view::npos;
}

// The spellings of `query` a module answers to: the query, and for a path
// whose file name has a suffix ("pkg/mod.py"), the path without it.
std::vector<Segments> module_queries(std::string_view query, const Segments& segments) {
  std::vector<Segments> out = {segments};
  const std::size_t slash = query.find_last_of("/\\");
  if (slash != std::string_view::npos && query.find('.', slash) != std::string_view::npos &&
      segments.size() > 1) {
    out.emplace_back(segments.begin(), segments.end() - 1);
  }
  return out;
}

bool with_case_hit(const std::vector<SpellingHit>& found) {
  return std::any_of(found.begin(), found.end(),
                     [](const SpellingHit& hit) { return hit.exact_case; });
}

}  // namespace

SpellingKeys spelling_role(const Candidate& candidate, std::string_view name) {
  const Role role = role_of(candidate, std::string(name));
  SpellingKeys out;
  out.module = role == Role::module;
  out.file_namespace = out.module && name.find('.') != std::string_view::npos;
  return out;
}

SpellingKeys spelling_keys(const Candidate& candidate, std::string_view name) {
  if (role_of(candidate, std::string(name)) == Role::local) return {};
  SpellingKeys out = spelling_role(candidate, name);
  for (const Segments& names : names_of(candidate, out.module, out.file_namespace)) {
    if (names.empty()) continue;
    std::string key = text::lower(names.back());
    if (std::find(out.keys.begin(), out.keys.end(), key) == out.keys.end()) {
      out.keys.push_back(std::move(key));
    }
  }
  return out;
}

SpellingIndex::SpellingIndex(std::shared_ptr<const NameMap> map) : map_(std::move(map)) {
  std::size_t order = 0;
  for (const auto& [name, candidates] : map_->entries()) {
    for (const Candidate& candidate : candidates) {
      const SpellingKeys spelled = spelling_keys(candidate, name);
      if (spelled.keys.empty()) continue;
      for (const std::string& key : spelled.keys) {
        by_last_segment_[key].push_back(
            SpellingEntry{&candidate, spelled.module, spelled.file_namespace, order});
      }
      ++order;
    }
  }
}

std::vector<SpellingHit> SpellingIndex::find(std::string_view query) const {
  return find_spelled(query, by_last_segment_);
}

std::vector<std::string> query_keys(std::string_view query) {
  const Segments segments = name_segments(query);
  if (segments.empty()) return {};
  std::vector<std::string> keys;
  for (const Segments& spelled : module_queries(query, segments)) {
    std::string key = text::lower(spelled.back());
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(std::move(key));
  }
  return keys;
}

std::vector<SpellingHit> find_spelled(std::string_view query, const SpellingBuckets& buckets) {
  const Segments segments = name_segments(query);
  if (segments.empty()) return {};
  const std::vector<Segments> as_module = module_queries(query, segments);

  std::vector<const SpellingEntry*> entries;
  std::unordered_set<const Candidate*> seen;
  for (const Segments& spelled : as_module) {
    const auto bucket = buckets.find(text::lower(spelled.back()));
    if (bucket == buckets.end()) continue;
    for (const SpellingEntry& entry : bucket->second) {
      if (seen.insert(entry.candidate).second) entries.push_back(&entry);
    }
  }
  std::sort(entries.begin(), entries.end(),
            [](const SpellingEntry* a, const SpellingEntry* b) { return a->order < b->order; });

  std::vector<SpellingHit> declarations;
  std::vector<SpellingHit> modules;
  std::unordered_set<const Candidate*> by_suffix;  // modules matched only so
  for (const SpellingEntry* entry : entries) {
    const std::vector<Segments> queries =
        entry->module ? as_module : std::vector<Segments>{segments};
    bool exact = false;
    bool any_case = false;
    bool whole = false;  // the query matched as typed, not without a suffix
    for (const Segments& names :
         names_of(*entry->candidate, entry->module, entry->file_namespace)) {
      for (const Segments& spelled : queries) {
        const bool with_case = ends_with_segments(names, spelled);
        const bool matched = with_case || ends_with_segments(lowered(names), lowered(spelled));
        exact = exact || with_case;
        any_case = any_case || matched;
        whole = whole || (matched && &spelled == &queries.front());
      }
    }
    if (!any_case) continue;
    if (!whole) by_suffix.insert(entry->candidate);
    (entry->module ? modules : declarations)
        .push_back(SpellingHit{entry->candidate, exact, entry->module});
  }
  // "src/hono.Hono" is the class Hono where one answers to it, not the
  // module with "Hono" read as a file's suffix.
  if (with_case_hit(declarations)) {
    std::erase_if(modules,
                  [&](const SpellingHit& hit) { return by_suffix.contains(hit.candidate); });
  }
  const bool module_like = is_path_like(query) || segments.size() > 1;
  // A package's name as written wins over declarations named so in another
  // case ("flask" and the class Flask).
  const bool module_by_case = with_case_hit(modules) && !with_case_hit(declarations);
  std::vector<SpellingHit> hits = std::move(declarations);
  if (module_like || module_by_case || hits.empty()) {
    hits.insert(hits.end(), modules.begin(), modules.end());
  }
  // A name spelled with the case of some symbols means those.
  if (std::any_of(hits.begin(), hits.end(),
                  [](const SpellingHit& hit) { return hit.exact_case; })) {
    std::erase_if(hits, [](const SpellingHit& hit) { return !hit.exact_case; });
  }
  return hits;
}

SpelledHits find_in(std::shared_ptr<const SpellingIndex> index, std::string_view query) {
  SpelledHits found;
  found.hits = index->find(query);
  found.held = std::move(index);
  return found;
}

}  // namespace dravik::symbols
