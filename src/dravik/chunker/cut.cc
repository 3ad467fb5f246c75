#include "dravik/chunker/cut.h"

#include <algorithm>
#include <optional>
#include <string>

#include "dravik/chunker/limits.h"
#include "dravik/chunker/windows.h"

namespace dravik::chunker::detail {
namespace {

// Definitions of one level that share lines, cut as one.
struct Group {
  int first_line = 0;
  int last_line = 0;
  std::vector<std::size_t> members;
};

class Cutter {
 public:
  Cutter(const Outline& outline, const SourceLines& lines, std::string_view rel_path,
         std::string_view language, std::string_view file_hash)
      : outline_(outline),
        lines_(lines),
        rel_path_(rel_path),
        language_(language),
        file_hash_(file_hash) {}

  // Lines `first` to `last`, holding the definitions `members`, within the
  // definition `level` (TOP_LEVEL for the whole file).
  void cut(int first, int last, const std::vector<std::size_t>& members, std::size_t level,
           int depth) {
    int next = first;
    for (const Group& group : groups(members)) {
      text_between(next, group.first_line - 1, level);
      definition(group, level, depth);
      next = group.last_line + 1;
    }
    text_between(next, last, level);
  }

  std::vector<CutChunk> take() && { return std::move(chunks_); }

 private:
  std::vector<Group> groups(const std::vector<std::size_t>& members) const {
    std::vector<Group> groups;
    for (std::size_t index : members) {
      const Definition& d = outline_.definitions[index];
      if (!groups.empty() && d.first_line <= groups.back().last_line) {
        groups.back().last_line = std::max(groups.back().last_line, d.last_line);
        groups.back().members.push_back(index);
      } else {
        groups.push_back(Group{d.first_line, d.last_line, {index}});
      }
    }
    return groups;
  }

  // A group of definitions sharing lines is named after its first one that
  // stands alone (the function after a package clause on its line).
  void definition(const Group& group, std::size_t level, int depth) {
    std::size_t named = group.members.front();
    for (std::size_t index : group.members) {
      if (outline_.definitions[index].stands_alone) {
        named = index;
        break;
      }
    }
    const Definition& head = outline_.definitions[named];
    std::string text = lines_.join(group.first_line, group.last_line);
    if (tokens(text) <= EFFECTIVE_MAX_TOKENS) {
      chunks_.push_back(
          CutChunk{make_chunk(rel_path_, language_, file_hash_, std::move(text), group.first_line,
                              group.last_line, head.name, head.enclosing_type),
                   level, head.stands_alone, head.stands_alone});
    } else if (group.members.size() == 1 && !head.members.empty() && depth < MAX_SPLIT_DEPTH) {
      cut(group.first_line, group.last_line, head.members, named, depth + 1);
    } else {
      windows(group.first_line, group.last_line, head.name, head.enclosing_type, level,
              head.stands_alone, head.stands_alone ? head.first_line : 0);
    }
  }

  // Lines that belong to no definition of this level: inside a definition
  // they are named after it.
  void text_between(int first, int last, std::size_t level) {
    while (first <= last && lines_.blank(first)) ++first;
    while (last >= first && lines_.blank(last)) --last;
    if (first > last) return;
    if (level == TOP_LEVEL) {
      windows(first, last, std::nullopt, std::nullopt, level, false);
    } else {
      const Definition& container = outline_.definitions[level];
      windows(first, last, container.name, container.enclosing_type, level, false,
              container.first_line);
    }
  }

  // Windows of lines `first` to `last`; the one that holds `head_line` (the
  // first line of the definition they are named after) is its head.
  void windows(int first, int last, const std::optional<std::string>& symbol,
               const std::optional<std::string>& parent, std::size_t level, bool definition,
               int head_line = 0) {
    for (Chunk& chunk :
         windowed_chunks(lines_, first, last, rel_path_, language_, file_hash_, symbol, parent)) {
      const bool head = chunk.start_line <= head_line && head_line <= chunk.end_line;
      chunks_.push_back(CutChunk{std::move(chunk), level, definition, head});
    }
  }

  const Outline& outline_;
  const SourceLines& lines_;
  const std::string_view rel_path_;
  const std::string_view language_;
  const std::string_view file_hash_;
  std::vector<CutChunk> chunks_;
};

}  // namespace

std::vector<CutChunk> cut_along_outline(const Outline& outline, const SourceLines& lines,
                                        std::string_view rel_path, std::string_view language,
                                        std::string_view file_hash) {
  Cutter cutter(outline, lines, rel_path, language, file_hash);
  if (lines.count() > 0) cutter.cut(1, lines.count(), outline.top, TOP_LEVEL, 0);
  return std::move(cutter).take();
}

}  // namespace dravik::chunker::detail
