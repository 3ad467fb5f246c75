/*
 * Answers "Class.member" for a member a class inherits, using only the syntax declarations and the
 * text of the line each class is declared on. syntax_inherited_member_matches finds the classes
 * the owner names, then visits them breadth-first: written_bases parses each class's declaration
 * line for its base names, and each base is looked up for the member before its own bases are
 * queued. last_name and top_level_parts do the text parsing for written_bases.
 */
#include "dravik/server/syntax_inheritance.h"

#include <algorithm>
#include <set>

#include "dravik/server/syntax_matches.h"
#include "dravik/symbols/spelling.h"

namespace dravik::server {
namespace {

// The most classes whose bases are read for one name.
constexpr std::size_t kClassLimit = 50;

// The last plain name of `written` (`B` of `ns.B<T>`, `m.B[int]`); empty when
// it holds none.
std::string last_name(std::string_view written) {
  std::string name;
  std::string last;
  // Stopping at the first bracket drops generic arguments and call arguments, so `m.B[int]` yields
  // `B` rather than `int`.
  for (char c : written) {
    if (c == '<' || c == '[' || c == '(') break;
    if (symbols::is_name_char(c)) {
      name += c;
    } else if (!name.empty()) {
      last = std::move(name);
      name.clear();
    }
  }
  // A trailing separator has already moved the name into `last`: " App " returns "App".
  return name.empty() ? last : name;
}

// The parts of `list` between commas outside brackets.
std::vector<std::string_view> top_level_parts(std::string_view list) {
  std::vector<std::string_view> parts;
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const char c = list[i];
    if (c == '(' || c == '[' || c == '<' || c == '{') ++depth;
    if (c == ')' || c == ']' || c == '>' || c == '}') --depth;
    // Only depth-0 commas split, so "A, B[int, str]" gives "A" and " B[int, str]"; an empty list
    // gives one empty part, which `add` then drops.
    if (c == ',' && depth == 0) {
      parts.push_back(list.substr(start, i - start));
      start = i + 1;
    }
  }
  parts.push_back(list.substr(start));
  return parts;
}

}  // namespace

std::vector<std::string> written_bases(std::string_view line, std::string_view name) {
  std::vector<std::string> bases;
  // Only the first occurrence of `name` on the line is used as the anchor.
  const std::size_t at = line.find(name);
  if (at == std::string_view::npos) return bases;
  std::string_view rest = line.substr(at + name.size());
  auto add = [&](std::string_view written) {
    if (written.find('=') != std::string_view::npos) return;  // metaclass=M
    if (std::string base = last_name(written); !base.empty()) bases.push_back(std::move(base));
  };
  if (const std::size_t extends = rest.find("extends "); extends != std::string_view::npos) {
    rest.remove_prefix(extends + 8);
    // When neither " implements " nor '{' follows, both finds are npos and the whole remainder is
    // kept.
    rest = rest.substr(0, std::min(rest.find(" implements "), rest.find('{')));
    for (std::string_view part : top_level_parts(rest)) add(part);
    return bases;
  }
  // The parenthesised form must start right after the name, as in `class Flask(App):`.
  if (rest.empty() || rest.front() != '(') return bases;
  int depth = 0;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '(') ++depth;
    // The bracket counter finds the ')' matching the first '('; `rest.substr(1, i - 1)` is the
    // text between them.
    if (rest[i] == ')' && --depth == 0) {
      for (std::string_view part : top_level_parts(rest.substr(1, i - 1))) add(part);
      break;
    }
  }
  return bases;
}

std::vector<SymbolMatch> syntax_inherited_member_matches(sqlite::Database& db, CodeContext& code,
                                                         std::string_view name) {
  const std::optional<symbols::OwnedMember> owned = symbols::owned_member(name);
  if (!owned) return {};
  const std::string& member = owned->member;
  const std::string& owner = owned->owner;
  const std::vector<std::string> segments = symbols::name_segments(owner);
  auto classes_named = [&](std::string_view spelled) {
    std::vector<SymbolMatch> found;
    for (SymbolMatch& match : syntax_name_matches(db, code, spelled, {})) {
      if (match.kind == symbols::DescriptorKind::TYPE && match.rank.exact_case) {
        found.push_back(std::move(match));
      }
    }
    return found;
  };
  // The classes to read the bases of, nearest first; each base's members
  // before the bases of its bases.
  std::vector<SymbolMatch> classes = classes_named(owner);
  if (classes.empty() && segments.size() > 1) {
    // A package's class (`flask.Flask`), which only SCIP knows the package
    // binds: a class of that name in a folder of each name before it.
    for (SymbolMatch& type : classes_named(segments.back())) {
      // The leading "/" lets the first folder match too: "src/flask/app.py" becomes
      // "/src/flask/app.py", which contains "/flask/".
      const std::string path = "/" + type.path;
      if (std::all_of(segments.begin(), segments.end() - 1, [&](const std::string& folder) {
            return path.find("/" + folder + "/") != std::string::npos;
          })) {
        classes.push_back(std::move(type));
      }
    }
  }
  std::set<std::string> seen;
  // `classes` grows while it is walked, so this is a breadth-first queue; at most kClassLimit
  // entries are visited, counting skipped duplicates.
  for (std::size_t next = 0; next < classes.size() && next < kClassLimit; ++next) {
    const SymbolMatch& type = classes[next];
    if (!seen.insert(type.symbol).second) continue;
    // The selection's start line is the line that names the class, which is where its bases are
    // written.
    const auto line = code.source_line(type.path, type.range.start_line);
    if (!line) continue;
    std::vector<SymbolMatch> bases;
    for (const std::string& base : written_bases(*line, type.name)) {
      std::vector<SymbolMatch> members;
      for (SymbolMatch& match : syntax_name_matches(db, code, base + "." + member, {})) {
        if (match.rank.exact_case) members.push_back(std::move(match));
      }
      // The first base, in written order, that declares the member wins, and its matches are
      // returned at once.
      if (!members.empty()) return members;
      for (SymbolMatch& found : classes_named(base)) bases.push_back(std::move(found));
    }
    // Base classes are queued only after every base of this class has been checked for the member,
    // so nearer bases are searched first.
    for (SymbolMatch& base : bases) classes.push_back(std::move(base));
  }
  return {};
}

}  // namespace dravik::server
