/*
 * Explains an empty hierarchy answer by the kind of the symbol asked about and points to the tool
 * that relates that kind. Both notes go through kind_of_empty_answer, which yields the kind only
 * when every direction listed for that hierarchy is empty. Each note then returns "" for the kinds
 * its hierarchy does relate.
 */
#include "dravik/server/wrong_kind_notes.h"

#include <span>
#include <string_view>

#include "dravik/server/agent_tools.h"

namespace dravik::server {
namespace {

// The answer's kind, when every direction it lists is empty; "" otherwise.
std::string kind_of_empty_answer(const Json& answer, std::span<const std::string_view> directions) {
  // A missing or non-string "kind" gives "", so no note is written.
  const auto kind = answer.find("kind");
  if (kind == answer.end() || !kind->is_string()) return "";
  for (std::string_view direction : directions) {
    const auto total = answer.find(std::string(direction) + "Total");
    // Each direction is read as "<direction>Total", and a missing total counts as empty. Any
    // nonzero total means the answer lists something, so no note.
    if (total != answer.end() && *total != 0) return "";
  }
  return kind->get<std::string>();
}

// What a symbol of `kind` (neither a type nor a function) is, for a note.
std::string kind_words(const std::string& kind) {
  if (kind == "TERM") return "a variable, constant or field";
  if (kind == "NAMESPACE" || kind == "META") return "a module or package";
  if (kind == "PARAMETER") return "a parameter";
  if (kind == "TYPE_PARAMETER") return "a type parameter";
  // Kinds not listed above are named by their raw text, for example "a symbol of kind FOO".
  return "a symbol of kind " + kind;
}

}  // namespace

std::string no_type_relations_note(const Json& answer) {
  const std::string kind = kind_of_empty_answer(answer, TYPE_DIRECTIONS);
  // A type has a type hierarchy, so an empty one is not a question of kind.
  if (kind.empty() || kind == "TYPE") return "";
  if (kind == "FUNCTION") {
    return "a function has no type hierarchy — callHierarchy gives its callers and callees";
  }
  if (kind == "METHOD") {
    return "a method's type hierarchy is the methods it overrides or implements and those that "
           "override it, and the index records none for this one — callHierarchy gives its "
           "callers and callees";
  }
  return kind_words(kind) + " has no type hierarchy — findReferences gives its uses";
}

std::string no_calls_note(const Json& answer) {
  const std::string kind = kind_of_empty_answer(answer, CALL_DIRECTIONS);
  // callHierarchy does relate these kinds, so an empty answer about them gets no kind note.
  if (kind.empty() || kind == "TYPE" || kind == "FUNCTION" || kind == "METHOD") return "";
  if (kind == "TERM") {
    return "a variable, constant or field is called only when it holds a function, and the "
           "index records no call of this one — findReferences gives its uses";
  }
  return "callHierarchy relates functions, methods and classes, not " + kind_words(kind) +
         " — findReferences gives its uses";
}

}  // namespace dravik::server
