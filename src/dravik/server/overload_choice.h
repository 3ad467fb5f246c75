// Which overload signature of a TypeScript function or method a call
// resolves to, as the language's checker picks it: the first signature, in
// source order, whose parameters take the call's arguments. Read from the
// parse trees of the files: the count of the arguments against each
// signature's required, optional (`?` or a default value) and rest
// parameters (a spread argument fills a rest parameter), the count of the
// type arguments given (`f<T>(x)`) against its type parameters, and the
// kind of an argument written as a literal (a string,
// number or boolean, a function, an object or an array literal) against a
// parameter type that plainly names kinds or literal values (`string`,
// `"open" | "close"`, `(x: T) => U`, `T[]`); any other argument or
// parameter type takes anything. Where bodiless signatures exist, the
// implementation (the declaration with a body) is no candidate: callers
// never see it.
//
// Pure apart from the texts it is handed; thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dravik::server {

// A place in a repository file: 0-based line, and character in the
// indexer's units (UTF-16 code units, as scip-typescript counts them).
struct SourcePlace {
  std::string path;
  std::int32_t line = 0;
  std::int32_t character = 0;

  bool operator==(const SourcePlace&) const = default;
};

// The text of a repository file, when known.
using SourceOf = std::function<std::optional<std::string_view>(const std::string& path)>;

// Of `signatures` (where the names of one function's or method's
// declarations stand), the index of the one the call whose callee's name
// stands at `call` resolves to. nullopt for fewer than two signatures, and
// when no call stands there (a reference that calls nothing), a file is no
// TypeScript or JavaScript or its text is unknown, a place names no
// function or method declaration, or no candidate takes the arguments.
std::optional<std::size_t> resolved_overload(const SourcePlace& call,
                                             const std::vector<SourcePlace>& signatures,
                                             const SourceOf& source_of);

// For each of `places`, whether the function or method declaration whose
// name stands there has a body (an overload signature has none, however
// its parameters wrap); nullopt where the place names no such declaration
// or its file is no TypeScript or JavaScript, or unknown.
std::vector<std::optional<bool>> declared_bodies(const std::vector<SourcePlace>& places,
                                                 const SourceOf& source_of);

}  // namespace dravik::server
