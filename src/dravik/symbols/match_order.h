// The order in which the symbols that one query may mean are offered, best
// first: the one rule every agent tool follows when a name matches several
// symbols. Pure and thread-safe.
#pragma once

#include <cstdint>
#include <string>

namespace dravik::symbols {

// Where a declaration stands among the declarations around it.
enum class Nesting {
  top_level,  // directly in a file, module or namespace
  member,     // in a type (a method, a field, a nested type)
  local,      // in a function or method
};

// What the order looks at of one symbol a query may mean.
struct MatchRank {
  bool in_repository = false;    // a file of the repository defines it
  bool in_built_output = false;  // ... a file built from others (a bundle, a minified copy)
  bool in_tests = false;         // ... a test, fixture, example or benchmark file
  bool in_stub = false;          // ... a stub that declares what code elsewhere defines
  Nesting nesting = Nesting::top_level;
  bool exact_case = false;  // the query's segments matched with their case
  bool bound = false;       // a package the query names binds it under the name
  // A function, method or property (METHOD): not a variable, an attribute,
  // a type (a TypeScript type beside the value of its name) or a module.
  bool callable = false;
  std::int64_t references = 0;  // places that use it (0 where unknown)
  bool indexed = false;         // SCIP indexed it (a compiler's view of the code)
  bool has_body = false;        // its definition bears a body (symbols::bears_body)
  std::size_t segments = 0;     // the segments of its qualified name
  std::string path = {};        // where it is defined ("" outside the repository)
  std::int64_t line = 0;
};

// True when `a` comes before `b`: a definition in the repository's code
// (not its tests or built output) or a package's binding (`pkg.Name` that
// pkg re-exports from a dependency) matched with the query's case before
// everything else; defined in the
// repository before outside it; outside built output before inside; outside tests before inside; an
// implementation before a stub; top-level before member before local;
// exact case before not; a function, method or property before anything
// else (`def error()` before the name an `except ... as error:` binds, a
// property before the attribute its class assigns); more
// references before fewer; then, to settle
// ties, what SCIP indexed before what only the syntax baseline has (built
// or generated copies of the code), a body before none, fewer segments
// before more, and path and line.
bool ranks_before(const MatchRank& a, const MatchRank& b);

}  // namespace dravik::symbols
