// How a symbol's name is spelled, reduced to what identifies it: the plain
// segments of a qualified name, outermost first.
//
// Languages, indexers and agents spell one name in many ways: "A.B", "A::B",
// "A#B", "pkg/A.B", "Ns\A\B"; with or without generic and template
// arguments ("SkipList<Key, Comparator>::Node", "StandardImpl<'a, M, W>",
// "list[int]") and parameter lists ("f(int)"); TypeScript accessors and
// constructors as the indexer names them ("<get>isCIDR", "<constructor>")
// or as written ("isCIDR", "constructor"). All of these reduce to the same
// segments, so a query matches a qualified name when its segments are the
// last segments of the name's. Pure and thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dravik::symbols {

// The segments of `name`: split at ".", "::", "#", "/" and "\"; arguments in
// "<...>", "[...]" and "(...)" left out; "<get>", "<set>" dropped before an
// accessor's name and "<constructor>" read as "constructor"; backticks,
// "*", "&", lifetimes and keywords before a type ("&'a mut T", "dyn T")
// left out. A C++ operator ("operator<<", "operator()") is one segment.
// Empty segments are dropped: "::f" is {"f"}.
std::vector<std::string> name_segments(std::string_view name);

// A member's name and the dotted name of what it belongs to, from a spelled
// name of two segments or more ("a::B.c": {"a.B", "c"}); nullopt otherwise.
struct OwnedMember {
  std::string owner;
  std::string member;
};
std::optional<OwnedMember> owned_member(std::string_view name);

// True for a byte that may stand in a name: a letter, a digit, "_", "$" or
// any byte of a multi-byte UTF-8 character.
bool is_name_char(char c);

// True when the last segments of `name` are `query`'s, compared exactly.
// An empty query matches nothing.
bool ends_with_segments(const std::vector<std::string>& name,
                        const std::vector<std::string>& query);

}  // namespace dravik::symbols
