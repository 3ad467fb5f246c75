// One level of a call hierarchy from SCIP data, which has no call role of
// its own: a reference to a symbol counts as a call from the innermost
// definition whose recorded extent contains it, or from the top level of
// its document when none does (incoming; in a language whose calls the
// index rewrite marks from the syntax tree -- Python, TypeScript,
// JavaScript: a call, `new`, a decorator, a Python property read or set --
// only a marked reference is a call, never a type use, an assignment of the
// name or an `except` clause), and a
// reference inside a definition's extent to a function, a method or a
// variable holding a function (a term whose definition has a recorded
// extent), or to whatever a call there calls (the index rewrite marks such names; a class called is
// instantiated), counts as a call from it (outgoing). Import occurrences
// are no calls.
//
// Reads through the caller's connection only and keeps nothing; database
// errors and OccurrenceDecodeError propagate.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dravik/base/sqlite.h"
#include "dravik/query/definitions.h"
#include "dravik/query/source_range.h"

namespace dravik::query {

struct CallSite {
  DocumentRef document;
  SourceRange range;  // the referencing name

  bool operator==(const CallSite&) const = default;
};

// The calls between the asked symbol and one other symbol.
struct CallGroup {
  // Incoming: the calling definition, or "" for code outside every recorded
  // definition. Outgoing: the called symbol.
  std::string symbol;
  // Incoming: the caller's extent around the first site (nullopt for "").
  std::optional<DefinitionExtent> caller;
  // Incoming, for "": the document whose top level calls (one group each).
  std::optional<DocumentRef> top_level_of;
  std::vector<CallSite> sites;  // by document path and position

  bool operator==(const CallGroup&) const = default;
};

struct CallList {
  std::vector<CallGroup> groups;  // in order of their first site
  bool truncated = false;         // sites beyond the limit were left out
};

// Who calls `symbol`: its references grouped by the innermost definition
// around each, or by the document whose top level they are in; at most
// `site_limit` sites are examined.
CallList incoming_calls(sqlite::Database& conn, std::string_view symbol, std::size_t site_limit);
// The same for a symbol local to `document` ("local 12"), whose references
// all lie there.
CallList incoming_calls_in_document(sqlite::Database& conn, const DocumentRef& document,
                                    std::string_view symbol, std::size_t site_limit);

// What `symbol` calls: references to functions and methods (SCIP method
// descriptors), to function-valued terms and to what a call calls inside
// the extents of its definitions, grouped by callee; at most `site_limit`
// sites.
CallList outgoing_calls(sqlite::Database& conn, std::string_view symbol, std::size_t site_limit);

}  // namespace dravik::query
