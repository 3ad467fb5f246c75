/*
 * Builds the tree that the hierarchy tools answer with. hierarchy_answer resolves the asked
 * symbol, writes the head of the answer, and hands HierarchyWalk a neighbour function that sends
 * "local " symbols to the file's local lister. The walk keeps every node in one deque and follows
 * nodes in insertion order, so the asked symbol's page comes before any deeper level. All levels
 * share one answer budget, one node allowance and one set of symbols already followed. Rendering
 * then rebuilds the nested JSON from the children indices.
 */
#include "dravik/server/tool_hierarchy.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <set>

#include "dravik/query/definitions.h"
#include "dravik/server/agent_tools.h"
#include "dravik/server/answer_page.h"
#include "dravik/server/place_order.h"
#include "dravik/server/symbol_resolution.h"
#include "dravik/server/tool_json.h"
#include "dravik/server/tool_repo.h"
#include "dravik/server/unresolved_imports.h"
#include "dravik/symbols/class_constructor.h"
#include "dravik/symbols/same_definition.h"

namespace dravik::server {
namespace {

// What the keys of a followed node cost beyond its members, roughly:
// "<direction>":[], "<direction>Total":N.
constexpr std::size_t kFollowedNodeKeys = 40;

// children holds indices into the walk's deque. followed and total are set only when the node's
// neighbours were listed.
struct TreeNode {
  Json members;
  std::string symbol;
  std::string direction;  // the one its neighbours are followed in
  std::int64_t level = 0;
  bool followed = false;
  std::size_t total = 0;
  std::vector<std::size_t> children;
};

class HierarchyWalk {
 public:
  HierarchyWalk(const ToolArguments& args, ListNeighbours neighbours)
      : depth_(args.integer("depth")),
        page_(page_request(args)),
        filter_(args),
        neighbours_(std::move(neighbours)) {}

  std::int64_t depth() const { return depth_; }

  // Lays out the neighbours of the asked symbol in each of `directions`
  // into `answer`.
  void run(const std::string& symbol, const std::vector<std::string>& directions, Json& answer) {
    std::optional<std::size_t> next_offset;
    for (const std::string& direction : directions) {
      const std::size_t root = add_node({}, symbol, direction, 0);
      follow(root, page_.offset);
      const TreeNode& node = nodes_[root];
      // With offset 10, 5 children shown and a total of 20, the next page starts at 15. The
      // smallest such start across the directions becomes nextOffset.
      if (page_.offset + node.children.size() < node.total) {
        const std::size_t next = page_.offset + node.children.size();
        next_offset = std::min(next_offset.value_or(next), next);
      }
    }
    // Deeper levels, breadth first.
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
      const TreeNode& node = nodes_[i];
      // Roots were followed above, nodes at the depth limit stay leaves, and an empty symbol
      // cannot be followed.
      if (node.level == 0 || node.level >= depth_ || node.symbol.empty()) continue;
      // A symbol already followed in this direction is skipped, so recursion and cycles end.
      if (!seen_.insert(node.direction + " " + node.symbol).second) continue;
      // The first node that cannot be afforded stops the whole walk, because breadth-first order
      // leaves only deeper or later nodes after it.
      if (budget_.left() < kFollowedNodeKeys || nodes_left_ == 0) {
        truncated_ = true;  // a node left unfollowed
        break;
      }
      follow(i, 0);
    }
    std::size_t root = 0;
    for (const std::string& direction : directions) {
      while (nodes_[root].level != 0 || nodes_[root].direction != direction) ++root;
      const TreeNode& node = nodes_[root];
      answer[direction] = render_children(node);
      answer[direction + "Total"] = node.total;
    }
    answer["offset"] = page_.offset;
    answer["truncated"] = truncated_ || next_offset.has_value();
    answer["nextOffset"] = next_offset ? Json(*next_offset) : Json(nullptr);
  }

 private:
  std::size_t add_node(Json members, std::string symbol, std::string direction,
                       std::int64_t level) {
    TreeNode& node = nodes_.emplace_back();
    node.members = std::move(members);
    node.symbol = std::move(symbol);
    node.direction = std::move(direction);
    node.level = level;
    return nodes_.size() - 1;
  }

  // Adds the neighbours of node `at` from `offset` on, as many as the page
  // and the budgets allow.
  void follow(std::size_t at, std::size_t offset) {
    const std::string symbol = nodes_[at].symbol;
    const std::string direction = nodes_[at].direction;
    // Marking the root stops a deeper occurrence of the asked symbol from being followed again.
    if (nodes_[at].level == 0) seen_.insert(direction + " " + symbol);
    std::vector<HierarchyNeighbour> all = neighbours_(symbol, direction);
    std::erase_if(all, [&](const HierarchyNeighbour& neighbour) {
      // A neighbour with no path lies outside the repository and is kept only when the filter
      // accepts outside places.
      return neighbour.path.empty() ? !filter_.accepts_outside() : !filter_.accepts(neighbour.path);
    });
    code_before_tests(all.begin(), all.end(),
                      [](const HierarchyNeighbour& neighbour) { return neighbour.path; });
    nodes_[at].followed = true;
    // The total counts the neighbours left after filtering, so paging and Total agree with what
    // can be shown.
    nodes_[at].total = all.size();
    budget_.spend(kFollowedNodeKeys);
    const std::int64_t level = nodes_[at].level + 1;
    for (std::size_t i = offset; i < all.size(); ++i) {
      if (nodes_[at].children.size() == page_.limit || nodes_left_ == 0) break;
      // A page shows at least its first node, so paging always moves on.
      const bool first_of_page = level == 1 && nodes_[at].children.empty();
      Json members = all[i].render();
      // A refused render still charges nothing beyond take. Only a root's first child may exceed
      // the budget.
      if (!budget_.take(members) && !first_of_page) break;
      --nodes_left_;
      const std::size_t child = add_node(std::move(members), all[i].symbol, direction, level);
      nodes_[at].children.push_back(child);
    }
    // Setting this flag makes the answer's "truncated" true even when only a deeper node lost
    // neighbours.
    if (offset + nodes_[at].children.size() < all.size()) truncated_ = true;
  }

  Json render_children(const TreeNode& node) const {
    Json out = Json::array();
    for (std::size_t child : node.children) {
      const TreeNode& shown = nodes_[child];
      Json members = shown.members;
      // An unfollowed node gets no "<direction>" or Total members, which is how the answer marks
      // it.
      if (shown.followed) {
        members[shown.direction] = render_children(shown);
        members[shown.direction + "Total"] = shown.total;
        if (shown.children.size() < shown.total) members[shown.direction + "Truncated"] = true;
      }
      out.push_back(std::move(members));
    }
    return out;
  }

  const std::int64_t depth_;
  const PageRequest page_;
  const PlaceFilter filter_;
  const ListNeighbours neighbours_;
  AnswerBudget budget_;
  std::size_t nodes_left_ = MAX_HIERARCHY_NODES;
  bool truncated_ = false;
  std::deque<TreeNode> nodes_;
  std::set<std::string> seen_;  // "<direction> <symbol>" followed already
};

}  // namespace

Json hierarchy_answer(ToolServer& tools, const ToolArguments& args, const HierarchyTool& tool) {
  const RepoSnapshot snapshot = open_repo_snapshot(tools, args.text("repo"));
  const SymbolQuery query = symbol_query(snapshot, args, /*takes_position=*/true);
  // Binding refused a direction outside the tool's choices.
  const std::string& direction = args.text("direction");
  std::vector<std::string> directions;
  for (std::string_view each : tool.directions) {
    // With directions {"incoming", "outgoing", "both"}, asking "both" yields incoming and
    // outgoing, and asking "incoming" yields incoming alone.
    if (each != "both" && (direction == "both" || direction == each)) directions.emplace_back(each);
  }
  const bool with_symbols = args.boolean("scip_symbols");
  Json answer = {{"repo", snapshot.repo.slug}};
  answer.update(query_json(query));
  snapshot.conn->use([&](sqlite::Database& db) {
    require_scip(snapshot, tool.name);
    CodeContext code(snapshot, db);
    const ListNeighbours neighbours = tool.neighbours(db, code, with_symbols);
    // This is empty when the walk is built and filled below. The lambda captures it by reference,
    // so it sees the later assignment.
    ListNeighbours local_neighbours;
    HierarchyWalk walk(args, [&](const std::string& symbol, std::string_view direction) {
      if (symbol.empty()) return std::vector<HierarchyNeighbour>{};
      if (symbol.starts_with("local ")) {
        return local_neighbours ? local_neighbours(symbol, direction)
                                : std::vector<HierarchyNeighbour>{};
      }
      return neighbours(symbol, direction);
    });
    const Resolution resolution = resolve_symbol(db, snapshot, query);
    const SymbolMatch& best = resolution.matches.front();
    const std::optional<SymbolMatch> target = scip_symbol_for_best(db, resolution);
    if (target && target->is_local() && tool.local_neighbours) {
      local_neighbours = tool.local_neighbours(db, code, with_symbols, *target->document);
    }
    // For a syntax-only or file-local best match, the root is described from the match's own
    // place, not from a SCIP definition.
    if (best.source == "syntax" || best.is_local()) {
      // A definition SCIP lacks, or one local to its file: the root is the
      // match itself.
      answer.update(match_symbol_json(best));
      answer.update(position_json(best.path, best.range));
      code.annotate(answer, best.path, best.range.start_line, best.range.start_character);
    } else {
      answer.update(definition_node(db, code, best.symbol, /*with_symbols=*/true));
    }
    answer["source"] = best.source;
    answer["depth"] = walk.depth();
    // A local target is followed only when the tool can list local neighbours. Otherwise the walk
    // gets "", and every root reports a total of 0.
    const bool followed = target && (!target->is_local() || local_neighbours);
    walk.run(followed ? target->symbol : "", directions, answer);
    // The unresolved-imports note applies only to global symbols, and only when the direction
    // those imports hide was asked.
    if (followed && !target->is_local() && !tool.unresolved_direction.empty() &&
        std::find(directions.begin(), directions.end(), tool.unresolved_direction) !=
            directions.end()) {
      const PlaceFilter filter(args);
      add_unresolved_imports_note(
          answer,
          unresolved_imports(db, snapshot, *target,
                             [&](std::string_view path) { return filter.accepts(path); }),
          tool.unresolved_uses);
    }
    if (tool.notes) tool.notes(db, answer);
    if (!followed) {
      answer["note"] = "SCIP holds no symbol for this definition, so it records none of its " +
                       std::string(tool.relations) + " — searchCode finds its name as text";
    }
    // Other matches are listed relative to the symbol actually followed, falling back to the best
    // match.
    add_other_matches(answer, resolution, target ? *target : best, code);
    code.add_note(answer);
  });
  if (snapshot.pending && snapshot.pending->carried_pending) {
    add_pending_uses_note(answer, *snapshot.pending);
  }
  if (snapshot.unbuilt) add_unbuilt_note(answer, *snapshot.unbuilt, /*lists_uses=*/true);
  return answer;
}

Json definition_node(sqlite::Database& db, CodeContext& code, const std::string& symbol,
                     bool with_symbols) {
  Json node = scip_symbol_json(symbol);
  // scip_symbol_json always includes "symbol", so it is dropped here when not asked for.
  if (!with_symbols) node.erase("symbol");
  if (const auto site = query::first_definition(db, symbol)) {
    node.update(position_json(site->document.path, site->range));
    code.annotate(node, site->document.path, site->range.start_line, site->range.start_character,
                  symbol);
  }
  return node;
}

std::vector<std::string> definition_group(sqlite::Database& db, const std::string& symbol) {
  // A constructor whose class's group already holds it answers with that group, keeping the class
  // first. Otherwise the constructor's own group is built.
  if (const std::optional<std::string> type = symbols::constructed_class(symbol)) {
    std::vector<std::string> group = definition_group(db, *type);
    if (std::find(group.begin(), group.end(), symbol) != group.end()) return group;
  }
  std::vector<std::string> group = symbols::same_definition_symbols(db, symbol);
  // The constructors are appended after the same-definition symbols, so they come last in the
  // group.
  for (std::string& constructor : symbols::class_constructors(db, group)) {
    group.push_back(std::move(constructor));
  }
  return group;
}

}  // namespace dravik::server
