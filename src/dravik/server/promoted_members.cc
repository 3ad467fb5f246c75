/*
 * Finds members that Go structs promote through embedding. It starts from the Go struct types that
 * the owner names and reads each struct's declaration from the working tree to list the types it
 * embeds. It then looks up "Embedded.member" one level at a time, up to kEmbeddingDepth levels.
 * go_embedded_types splits the struct body into fields at newlines or ';' at brace depth 1, and
 * embedded_type keeps only bare, pointer, qualified or generic type names. The seen set of
 * qualified names makes sure each struct is read at most once.
 */
#include "dravik/server/promoted_members.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>

#include "dravik/declbase/symbol_queries.h"
#include "dravik/server/syntax_matches.h"
#include "dravik/symbols/spelling.h"

namespace dravik::server {
namespace {

// How many levels of embedding are followed.
constexpr int kEmbeddingDepth = 4;
// The longest struct declaration read, in lines.
constexpr std::int64_t kMaxStructLines = 2000;

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r\f\v");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\f\v") - first + 1);
}

// The type a field embeds, when `field` (one field without its tag or
// comment) is an embedded field: `T`, `*T`, `pkg.T`, `T[A, B]`.
std::optional<std::string> embedded_type(std::string_view field) {
  field = trimmed(field);
  if (field.starts_with('*')) field = trimmed(field.substr(1));
  // Type arguments are dropped, so "List[K, V]" gives "List". A field such as "List[int] x" is
  // rejected because it does not end with ']'.
  if (const std::size_t bracket = field.find('['); bracket != std::string_view::npos) {
    if (!field.ends_with(']')) return std::nullopt;
    field = field.substr(0, bracket);
  }
  if (field.empty() || field.front() == '.' || field.back() == '.') return std::nullopt;
  // At most one dot is allowed: "pkg.T" passes, but "a.b.C" does not.
  if (std::count(field.begin(), field.end(), '.') > 1) return std::nullopt;
  const bool name = std::all_of(field.begin(), field.end(),
                                [](char c) { return c == '.' || symbols::is_name_char(c); });
  // A leading digit is rejected, even though digits may appear later in a name.
  if (!name || std::isdigit(static_cast<unsigned char>(field.front()))) return std::nullopt;
  return std::string(field);
}

// The text of a line without its comment and its field tag.
std::string_view code_of(std::string_view line) {
  const std::size_t comment = line.find("//");
  const std::size_t tag = line.find('`');
  // find returns npos for a marker that is absent, so min picks the other marker, or keeps the
  // whole line when neither appears.
  return line.substr(0, std::min(comment, tag));
}

// The qualification of a qualified name ("gin" of "gin.Engine"), "" for none.
std::string qualifier_of(const std::string& qualified) {
  const std::size_t dot = qualified.rfind('.');
  return dot == std::string::npos ? "" : qualified.substr(0, dot);
}

bool is_go(const std::string& path) { return path.ends_with(".go"); }

// The Go structs `name` names with its case.
std::vector<SymbolMatch> go_structs(sqlite::Database& db, CodeContext& code,
                                    std::string_view name) {
  std::vector<SymbolMatch> structs;
  for (SymbolMatch& match : syntax_name_matches(db, code, name, {})) {
    // Matches of any kind but TYPE, case-folded matches and matches outside .go files are all
    // dropped.
    if (match.kind == symbols::DescriptorKind::TYPE && match.rank.exact_case && is_go(match.path)) {
      structs.push_back(std::move(match));
    }
  }
  return structs;
}

}  // namespace

std::vector<std::string> go_embedded_types(CodeContext& code, const std::string& path,
                                           std::int64_t first_line, std::int64_t last_line) {
  std::string body;  // the declaration's code, fields split at "\n"
  // The loop reads at most kMaxStructLines + 1 lines, so a longer declaration is cut off and its
  // later fields are missed.
  for (std::int64_t line = first_line; line <= std::min(last_line, first_line + kMaxStructLines);
       ++line) {
    const std::optional<std::string_view> text = code.source_line(path, line);
    // A single unreadable line empties the whole result instead of giving a partial list.
    if (!text) return {};
    body += code_of(*text);
    body += '\n';
  }
  const std::size_t keyword = body.find("struct");
  if (keyword == std::string::npos) return {};
  const std::size_t open = body.find('{', keyword);
  if (open == std::string::npos) return {};
  std::vector<std::string> embedded;
  // depth counts braces from the struct's opening one, so the lines inside a nested brace pair do
  // not split fields.
  int depth = 1;
  std::size_t field_start = open + 1;
  for (std::size_t at = open + 1; at < body.size() && depth > 0; ++at) {
    const char c = body[at];
    if (c == '{') ++depth;
    if (c == '}') --depth;
    // A field ends at a newline or ';' at depth 1, or at the closing brace; "{ RouterGroup; x int
    // }" yields " RouterGroup" and " x int " for embedded_type to judge.
    const bool field_end = depth == 0 || (depth == 1 && (c == '\n' || c == ';'));
    if (!field_end) continue;
    if (auto type = embedded_type(std::string_view(body).substr(field_start, at - field_start))) {
      embedded.push_back(std::move(*type));
    }
    field_start = at + 1;
  }
  return embedded;
}

std::vector<SymbolMatch> promoted_member_matches(sqlite::Database& db, CodeContext& code,
                                                 std::string_view name) {
  // A name that owned_member cannot split into an owner and a member yields no matches.
  const std::optional<symbols::OwnedMember> owned = symbols::owned_member(name);
  if (!owned) return {};
  const std::string& member = owned->member;
  const std::string& owner = owned->owner;

  // level holds the structs of one embedding depth, starting with the structs the owner itself
  // names.
  std::vector<SymbolMatch> level = go_structs(db, code, owner);
  std::set<std::string> seen;  // the structs' qualified names
  for (int depth = 0; depth < kEmbeddingDepth && !level.empty(); ++depth) {
    std::vector<SymbolMatch> found;
    std::vector<SymbolMatch> next;
    for (const SymbolMatch& holder : level) {
      // A struct reached twice, through a cycle or through two paths, is expanded only the first
      // time.
      if (!seen.insert(holder.qualified_name).second) continue;
      const std::vector<syntax::SyntaxSymbol> rows =
          declbase::get_syntax_symbols(db, {holder.symbol});
      if (rows.empty()) continue;
      const syntax::Span& extent = rows.front().declaration;
      const std::string package = qualifier_of(holder.qualified_name);
      for (const std::string& type :
           go_embedded_types(code, holder.path, extent.start_line, extent.end_line)) {
        // A type of another package is spelt with that package's name.
        const std::string embedded =
            type.find('.') != std::string::npos || package.empty() ? type : package + "." + type;
        // An unqualified embedded type takes the holder's package: holder "gin.Engine" embedding
        // "RouterGroup" looks up "gin.RouterGroup.GET".
        for (SymbolMatch& match : syntax_name_matches(db, code, embedded + "." + member, {})) {
          if (match.rank.exact_case && is_go(match.path)) found.push_back(std::move(match));
        }
        // The embedded type's own structs form the next level, which is searched only when this
        // level finds nothing.
        for (SymbolMatch& inner : go_structs(db, code, embedded)) next.push_back(std::move(inner));
      }
    }
    // The first level with any match returns, so a shallower promotion hides any deeper one.
    // Duplicate symbols are dropped, keeping the first.
    if (!found.empty()) {
      std::set<std::string> symbols;
      std::erase_if(found, [&](const SymbolMatch& m) { return !symbols.insert(m.symbol).second; });
      return found;
    }
    level = std::move(next);
  }
  // Reached when the owner names no Go struct, or when no level within the depth limit holds the
  // member.
  return {};
}

}  // namespace dravik::server
