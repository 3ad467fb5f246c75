/*
 * Reads a tree's Maven POMs with plain string searches, not an XML parser, for two purposes: to
 * find the compiler plugin's fork and executable settings, and to put multi-line compilerArgs
 * values on one line. maven_compiler_route walks each tree pom.xml, in sorted order, through one
 * RouteReader. The reader follows each POM's parents by relativePath in the tree, else in the
 * local repository, and collects everything into one MavenCompilerRoute. Its set of read paths
 * keeps a parent shared by several chains from being read twice. join_compiler_argument_lines
 * rewrites tree POMs in place and writes a joined copy of a repository parent where a tree POM
 * expects it beside the tree. Comments are stripped first everywhere, so a setting inside a
 * comment is never seen.
 */
#include "dravik/foreman/scip/maven_compiler_route.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>

#include "dravik/base/text.h"
#include "dravik/declbase/source_file.h"
#include "dravik/foreman/scip/scratch_tree.h"

namespace dravik::foreman {
namespace {

namespace fs = std::filesystem;

// The limit handed to read_regular_file; a POM it refuses throws, and read_pom turns that into
// nullopt.
constexpr std::size_t MAX_POM_BYTES = std::size_t{4} << 20;
// Parents followed from one POM: a real chain is a handful deep.
constexpr int MAX_PARENTS = 12;

// `text` without its XML comments.
std::string without_comments(const std::string& text) {
  std::string out;
  std::size_t at = 0;
  for (std::size_t open; (open = text.find("<!--", at)) != std::string::npos;) {
    out.append(text, at, open - at);
    const std::size_t close = text.find("-->", open + 4);
    // An unclosed comment drops everything after its opening, since the rest would all be comment.
    if (close == std::string::npos) return out;
    at = close + 3;
  }
  out.append(text, at);
  return out;
}

// The stripped text of the first <name>…</name> in text[from, to).
std::optional<std::string> element(const std::string& text, const std::string& name,
                                   std::size_t from = 0, std::size_t to = std::string::npos) {
  const std::string open = "<" + name + ">";
  const std::size_t start = text.find(open, from);
  // The open tag must start before `to` and its close end by `to`; nesting of the same name is not
  // tracked, so the first close wins.
  if (start == std::string::npos || start >= to) return std::nullopt;
  const std::size_t close = text.find("</" + name + ">", start);
  if (close == std::string::npos || close > to) return std::nullopt;
  return text::strip(text.substr(start + open.size(), close - start - open.size()));
}

// The name p of a value that is exactly "${p}"; nullopt for any other value.
std::optional<std::string> property_of(const std::string& value) {
  // Example: "${x}" gives "x"; "${a}${b}" is refused by the check for $, { or } in the name, "${}"
  // by the empty name, and "v${x}" by the prefix test.
  if (value.size() < 4 || !value.starts_with("${") || !value.ends_with("}")) return std::nullopt;
  const std::string name = value.substr(2, value.size() - 3);
  if (name.empty() || name.find_first_of("${}") != std::string::npos) return std::nullopt;
  return name;
}

struct Parent {
  std::string group, artifact, version, relative_path;
};

std::optional<Parent> parent_of(const std::string& pom) {
  // Only the first <parent> block is read, and one lacking groupId, artifactId or version gives no
  // parent.
  const std::size_t start = pom.find("<parent>");
  if (start == std::string::npos) return std::nullopt;
  const std::size_t end = pom.find("</parent>", start);
  if (end == std::string::npos) return std::nullopt;
  const auto group = element(pom, "groupId", start, end);
  const auto artifact = element(pom, "artifactId", start, end);
  const auto version = element(pom, "version", start, end);
  if (!group || !artifact || !version) return std::nullopt;
  // "../pom.xml" is taken when relativePath is absent, including when it is self-closed as
  // <relativePath/>, which element does not match; <relativePath></relativePath> gives "", which
  // callers take as "not in the tree".
  return Parent{*group, *artifact, *version,
                element(pom, "relativePath", start, end).value_or("../pom.xml")};
}

// Where the local repository `repository` keeps `parent`'s POM.
fs::path repository_pom(const fs::path& repository, const Parent& parent) {
  std::string group_path = parent.group;
  // Example: com.example:base:1.0 maps to <repo>/com/example/base/1.0/base-1.0.pom.
  std::replace(group_path.begin(), group_path.end(), '.', '/');
  return repository / group_path / parent.artifact / parent.version /
         (parent.artifact + "-" + parent.version + ".pom");
}

// "<group>:<artifact>:<version>", as a parent outside the tree is named.
std::string coordinates(const Parent& parent) {
  return parent.group + ":" + parent.artifact + ":" + parent.version;
}

// The POM file `parent`'s relativePath names from the POM at `pom`.
fs::path relative_parent(const fs::path& pom, const Parent& parent) {
  const fs::path beside = (pom.parent_path() / parent.relative_path).lexically_normal();
  // A relativePath naming a folder gets pom.xml appended; the default "../pom.xml" from
  // /t/a/pom.xml gives /t/pom.xml.
  return beside.filename() == "pom.xml" ? beside : beside / "pom.xml";
}

std::optional<std::string> read_pom(const fs::path& path) {
  std::error_code error;
  // A path that is not a regular file, or that fails to read, gives nullopt, so callers treat it
  // as absent instead of failing.
  if (!fs::is_regular_file(path, error)) return std::nullopt;
  try {
    return without_comments(declbase::detail::read_regular_file(path, MAX_POM_BYTES));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

class RouteReader {
 public:
  // The tree is made canonical so that the prefix test in read_chain compares it in the same form
  // as the weakly_canonical POM paths it receives.
  RouteReader(const fs::path& tree, const fs::path& local_repository)
      : tree_(fs::weakly_canonical(tree)), repository_(local_repository) {}

  // Reads the POM at `path` (named `shown`) and the parents it leads to.
  void read_chain(fs::path path, std::string shown) {
    // At most MAX_PARENTS + 1 POMs are read per chain, so a long chain or a cycle through the
    // repository ends.
    for (int depth = 0; depth <= MAX_PARENTS; ++depth) {
      // A POM already read, by this chain or an earlier one, ends the chain: its settings and its
      // parents were added then.
      if (!read_.insert(path.lexically_normal().string()).second) return;
      const std::optional<std::string> pom = read_pom(path);
      if (!pom) return;
      for (const auto& [name, value] : compiler_settings(*pom)) add(shown, name, value);
      const std::optional<Parent> parent = parent_of(*pom);
      if (!parent) return;
      const fs::path in_tree = relative_parent(path, *parent);
      // The in-tree parent is used only when relativePath is not empty, resolves under the tree (a
      // string prefix test) and can be read; otherwise the local repository is tried.
      if (!parent->relative_path.empty() && text::starts_with(in_tree.string(), tree_.string()) &&
          read_pom(in_tree)) {
        path = in_tree;
        shown = fs::relative(in_tree, tree_).string();
        continue;
      }
      // A version holding a property cannot name a repository path without resolving it, so the
      // chain stops there.
      if (parent->version.find("${") != std::string::npos) return;
      path = repository_pom(repository_, *parent);
      std::error_code error;
      // The flag is set but the loop goes on; the next pass's read_pom fails on the missing file
      // and ends the chain.
      if (!fs::is_regular_file(path, error)) route.parent_missing = true;
      shown = coordinates(*parent);
    }
  }

  MavenCompilerRoute route;

 private:
  void add(const std::string& shown, const std::string& name, const std::string& value) {
    if (const std::optional<std::string> property = property_of(value)) {
      const std::string argument =
          "-D" + *property + (name == "fork" ? "=true" : "=${maven.compiler.executable}");
      // Each argument is kept once, in the order first found, however many POMs use the same
      // property.
      if (std::find(route.arguments.begin(), route.arguments.end(), argument) ==
          route.arguments.end()) {
        route.arguments.push_back(argument);
      }
      return;
    }
    // An empty executable leaves the plugin's property in charge; a fork
    // written "true" still runs the executable scip-java sets.
    if (value.empty() || (name == "fork" && value == "true")) return;
    // Example: <fork>false</fork> in module/pom.xml is recorded as "module/pom.xml:
    // <fork>false</fork>".
    route.fixed.push_back(shown + ": <" + name + ">" + value + "</" + name + ">");
  }

  fs::path tree_;
  fs::path repository_;
  std::set<std::string> read_;
};

}  // namespace

std::vector<std::pair<std::string, std::string>> compiler_settings(const std::string& pom_text) {
  const std::string pom = without_comments(pom_text);
  std::vector<std::pair<std::string, std::string>> settings;
  const std::string plugin_name = "<artifactId>maven-compiler-plugin</artifactId>";
  // Each mention of the plugin's artifactId is matched to its block by the nearest <plugin> before
  // it and the nearest </plugin> after it; `at` moves past the mention so the loop advances.
  for (std::size_t at = 0; (at = pom.find(plugin_name, at)) != std::string::npos;) {
    const std::size_t start = pom.rfind("<plugin>", at);
    const std::size_t end = pom.find("</plugin>", at);
    at += plugin_name.size();
    if (start == std::string::npos || end == std::string::npos) continue;
    // Each element in the block in the order written: its executions' too.
    std::vector<std::pair<std::size_t, std::pair<std::string, std::string>>> found;
    for (const char* name : {"fork", "executable"}) {
      const std::string open = std::string("<") + name + ">";
      for (std::size_t from = start;
           (from = pom.find(open, from)) != std::string::npos && from < end;) {
        // Every occurrence inside the block is taken, including those under <executions>, each
        // value cut off at the block's end.
        if (auto value = element(pom, name, from, end)) found.push_back({from, {name, *value}});
        from += open.size();
      }
    }
    // Sorting by position merges the fork and executable finds back into the order they are
    // written in.
    std::sort(found.begin(), found.end());
    for (auto& [_, setting] : found) settings.push_back(std::move(setting));
  }
  return settings;
}

namespace {

// The pom.xml files under `tree`, sorted.
std::vector<fs::path> tree_poms(const fs::path& tree) {
  std::vector<fs::path> poms;
  std::error_code error;
  // An iteration error ends the walk quietly with the POMs found so far.
  for (auto it = fs::recursive_directory_iterator(tree, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (it->path().filename() == "pom.xml" && it->is_regular_file(error)) {
      poms.push_back(it->path());
    }
  }
  // Sorting makes the order of arguments, and which chain reads a shared parent first, the same
  // from run to run.
  std::sort(poms.begin(), poms.end());
  return poms;
}

bool spans_lines(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

// `text` stripped, each run of whitespace in it one space.
std::string one_line(std::string_view text) {
  std::string out;
  bool space = false;
  for (const char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      // A space is only pending once text was written, so leading whitespace is dropped and
      // trailing whitespace adds nothing: " a\n  b " gives "a b".
      space = !out.empty();
    } else {
      if (space) out += ' ';
      out += c;
      space = false;
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> joined_compiler_arguments(const std::string& pom_text) {
  const std::string pom = without_comments(pom_text);
  std::string out;
  bool joined = false;
  std::size_t copied = 0;
  for (std::size_t at = 0; (at = pom.find("<compilerArgs", at)) != std::string::npos;) {
    at += std::string_view("<compilerArgs").size();
    // Only <compilerArgs> itself, or followed by whitespace, is taken; a longer tag name that
    // begins the same way is skipped.
    if (at >= pom.size() || (pom[at] != '>' && !std::isspace(static_cast<unsigned char>(pom[at]))))
      continue;
    const std::size_t end = pom.find("</compilerArgs>", at);
    // An unclosed block ends the scan; what was joined so far is still returned, with the rest
    // copied.
    if (end == std::string::npos) break;
    // Each child element <name>value</name> between the block's tags.
    for (std::size_t open = pom.find('<', at); open < end; open = pom.find('<', open + 1)) {
      const std::size_t name_end = pom.find_first_of("> \t\r\n/", open + 1);
      // Closing tags are not children and are skipped.
      if (name_end == std::string::npos || pom[open + 1] == '/') continue;
      const std::size_t value = pom.find('>', name_end);
      // Self-closed children such as <arg/> have no value and are skipped.
      if (value == std::string::npos || value >= end || pom[value - 1] == '/') continue;
      const std::string close = "</" + pom.substr(open + 1, name_end - open - 1) + ">";
      const std::size_t value_end = pom.find(close, value + 1);
      if (value_end == std::string::npos || value_end > end) continue;
      const std::string_view text = std::string_view(pom).substr(value + 1, value_end - value - 1);
      // Only a value whose stripped text holds a line break is rewritten: the text from `copied`
      // up to the value is copied as it stands, then the joined value, and `copied` moves to the
      // close tag so the old value is left out.
      if (spans_lines(text::strip(std::string(text)))) {
        out.append(pom, copied, value + 1 - copied);
        out += one_line(text);
        copied = value_end;
        joined = true;
      }
      // The scan resumes after the child's close tag, so markup inside a value is not read as a
      // child.
      open = value_end;
    }
    at = end;
  }
  if (!joined) return std::nullopt;
  // The text after the last joined value is copied unchanged.
  out.append(pom, copied);
  return out;
}

std::vector<std::string> join_compiler_argument_lines(const fs::path& tree_path,
                                                      const fs::path& local_repository) {
  const fs::path tree = fs::weakly_canonical(tree_path);
  std::vector<std::string> changed;
  std::set<std::string> written;
  const auto join = [&](const fs::path& from, const fs::path& to, const std::string& shown) {
    // Each target is written at most once, so a parent expected by several tree POMs is joined
    // once.
    if (!written.insert(to.string()).second) return;
    const std::optional<std::string> pom = read_pom(from);
    if (!pom) return;
    if (std::optional<std::string> joined = joined_compiler_arguments(*pom)) {
      write_tree_file(to, *joined);
      changed.push_back(shown);
    }
  };
  for (const fs::path& found : tree_poms(tree)) {
    const fs::path pom = fs::weakly_canonical(found);
    const std::optional<std::string> text = read_pom(pom);
    const std::optional<Parent> parent = text ? parent_of(*text) : std::nullopt;
    // Each tree POM is rewritten in place, named by its path relative to the tree.
    join(pom, pom, fs::relative(pom, tree).string());
    if (!parent || parent->relative_path.empty()) continue;
    // A parent expected beside the tree, where the copy may stand.
    const fs::path beside = relative_parent(pom, *parent);
    std::error_code error;
    // Example: for tree /w/src whose /w/src/pom.xml takes the default ../pom.xml, beside is
    // /w/pom.xml, whose folder /w is the tree's parent; the copy is made only when nothing is
    // there and the version is literal, and a repository POM that cannot be read leaves nothing
    // written.
    if (beside.parent_path() == tree.parent_path() && !fs::exists(beside, error) &&
        parent->version.find("${") == std::string::npos) {
      join(repository_pom(local_repository, *parent), beside, coordinates(*parent));
    }
  }
  return changed;
}

MavenCompilerRoute maven_compiler_route(const fs::path& tree, const fs::path& local_repository) {
  RouteReader reader(tree, local_repository);
  for (const fs::path& pom : tree_poms(tree)) {
    // Each POM is read by its canonical path but named by its path relative to the tree as given.
    reader.read_chain(fs::weakly_canonical(pom), fs::relative(pom, tree).string());
  }
  return reader.route;
}

}  // namespace dravik::foreman
