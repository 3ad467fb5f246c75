// What the agent tools say of a Java snapshot whose build failed after the
// compiler got through some files (foreman/scip/java_build.h): its SCIP
// rows cover the files compiled, and the others (those of the modules that
// did not build) are known only from the syntax layer. An answer that
// names such a file, or that lists uses, calls or type relations, which
// those files make unseen, says so with what failed. Reads through the
// caller's connection. Thread-safe.
#pragma once

#include <optional>
#include <string>

#include "dravik/base/json.h"
#include "dravik/base/sqlite.h"
#include "dravik/foreman/scip/unbuilt_java_files.h"

namespace dravik::server {

using foreman::UnbuiltJava;

// What the last build of the snapshot `db` did not compile (also when `db`
// carries that build's rows onto a newer commit); nullopt when its SCIP rows
// come from a build that ended well, or it holds none.
std::optional<UnbuiltJava> unbuilt_java(sqlite::Database& db);

// " (the last Java build did not compile its file: <failure>)" when `path`
// is one of `unbuilt`'s files, else "".
std::string unbuilt_reason(const std::optional<UnbuiltJava>& unbuilt, const std::string& path);

// Adds "unbuiltFiles" and "unbuiltNote" to `answer`: the files it names (by
// its "path" fields) that were not compiled, whose part of the answer comes
// from the syntax layer; and, when `lists_uses` (an answer of uses, calls
// or type relations), that those in the files not compiled are missing
// (then "unbuiltFiles" names at most 20 of them when the answer names
// none). Nothing when the answer names no such file and lists no uses.
void add_unbuilt_note(Json& answer, const UnbuiltJava& unbuilt, bool lists_uses);

}  // namespace dravik::server
